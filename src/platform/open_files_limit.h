#pragma once
// How many files this process may hold open. A station driving hundreds of ports holds a
// few descriptors per port: more than Linux's usual soft limit of 1024 allows.
namespace platform {

// Linux: raises the soft limit of open files to the hard limit, which any process may do.
// Windows has no such limit: nothing to do.
void RaiseOpenFilesLimit();

}  // namespace platform
