# Sourced by the test scripts: a time limit for each step that runs outside
# ctest, so that a step that hangs ends its script, naming the command,
# instead of holding CI until CI's own limit.
#
#   bounded SECONDS COMMAND [ARG...]
#
# At the limit the command and the processes of its group get SIGTERM, and
# SIGKILL 10 s later; timeout(1) names the command on stderr and the status is
# 124 (137 after SIGKILL). Otherwise the command's own status is passed on.
# COMMAND must be a program, not a shell function.
bounded() {
    timeout --verbose --kill-after=10 "$@"
}
