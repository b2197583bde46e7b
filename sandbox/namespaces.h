// SPDX-License-Identifier: GPL-3.0-or-later
// The namespaces that hold one contained program: a PID namespace, whose end
// takes every process in it, and a mount namespace for a /proc of its own; a
// user namespace as well where those cannot be had without one (for a user
// who is not root). plugin_sandbox makes them; plugin_scan_all asks first
// whether they can be had at all.
#pragma once

namespace sandbox {

// Moves the calling process into a new mount namespace (and a new user
// namespace where needed) and makes its next child the first process of a
// new PID namespace. The user namespace maps the caller's user and group to
// themselves, so that files and ids look the same inside. Single-threaded
// callers only. Returns 0 or the errno value of the call that failed.
int enter_namespaces() noexcept;

// In a process of the new PID namespace, before anything else is mounted:
// makes every mount private to the namespace, so that nothing mounted inside
// shows outside, and mounts a /proc that shows only the namespace's
// processes. System calls only. Returns 0 or an errno value.
int mount_private_proc() noexcept;

// Whether enter_namespaces and mount_private_proc would succeed here: 0 or
// the errno value of the step that failed. Starts a process in such
// namespaces that ends at once; callable from any process, threads or not.
int namespaces_available() noexcept;

}  // namespace sandbox
