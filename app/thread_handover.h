#pragma once
// Qt passes a posted event from one thread to the main thread through its own locks, which are
// not built with ThreadSanitizer, so the sanitizer cannot see that the event was complete before
// the main thread read it. These mark the hand-over for it; in other builds they are nothing.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace gs {

inline void MarkHandedOver([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
}

inline void MarkTakenOver([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#endif
}

}  // namespace gs
