// The stack a fatal-signal handler runs on, one per thread: a thread whose
// own stack overflowed still reaches the crash handler, which writes the
// dump and tells the user. Every thread the program starts takes one first.
#pragma once

namespace platform {

// Gives the calling thread its own signal stack, kept until the thread
// ends; a thread that has one (its own or a sanitizer's) keeps it.
void EnsureThreadSignalStack();

}  // namespace platform
