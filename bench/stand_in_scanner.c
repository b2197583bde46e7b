#define _POSIX_C_SOURCE 200809L
/* Stands in for plugin_scanner in bench/scan_all_memory.sh, so that what is
 * measured is plugin_scan_all and not the modules. The module path's file
 * name says what to do: "slow-..." waits 3 s, "flood-..." first writes 1 MiB
 * and 100 bytes of control characters (0x01) to stderr, more than
 * plugin_scan_all keeps; every one then prints the empty report "[]". */
#include <string.h>
#include <time.h>
#include <unistd.h>

static void write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n <= 0)
            return;
        bytes += n;
        size -= (size_t)n;
    }
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *name = strrchr(argv[1], '/');
    name = name ? name + 1 : argv[1];
    if (strncmp(name, "slow-", 5) == 0) {
        struct timespec pause = {3, 0};
        nanosleep(&pause, NULL);
    } else if (strncmp(name, "flood-", 6) == 0) {
        static char noise[65536];
        memset(noise, 1, sizeof noise);
        for (int i = 0; i < 16; ++i)
            write_all(2, noise, sizeof noise);
        write_all(2, noise, 100);
    }
    write_all(1, "[]\n", 3);
    return 0;
}
