// The page worker's sandbox. A worker reads documents that may be hostile: a memory bug in the
// PDF interpreter must not give the document the user's rights. Before it reads anything the
// worker shuts itself in: no new privileges, no file-system access (Landlock), an empty network
// namespace where the system allows one, and a seccomp filter that leaves it only what
// drawing and encoding need on the descriptors it already holds.
#pragma once

#include <string>
#include <vector>

namespace rastmond {

// Applies the sandbox to the calling process, which must be single-threaded and hold only
// the descriptors it is meant to use. False, with the reason in `why`, when a part that the
// kernel offers cannot be applied: the worker must then refuse to run. A kernel without
// Landlock or without unprivileged user namespaces is no failure: seccomp still confines the
// worker.
bool EnterSandbox(std::string& why);

// The environment a worker is started with, as NAME=value: empty, except in sanitized builds,
// where the sanitizers' options are passed on (with AddressSanitizer's leak check at exit
// off: it cannot run in the sandbox). The worker needs no variable of its own. Part of the
// engine library (WorkerEnvironment.cpp), which starts the workers; the rest of this header
// is the worker's.
std::vector<std::string> WorkerEnvironment();

#ifdef RASTMOND_SANDBOX_PROBE
// Tests only: tries what a hijacked worker would (read a file, create one, open sockets, run
// a program, start a process, signal its parent, trace its parent) and tells what happened,
// "open=EPERM creat=EPERM ..." (a call that worked reads "=ALLOWED").
const char* SandboxProbe();
#endif

}  // namespace rastmond
