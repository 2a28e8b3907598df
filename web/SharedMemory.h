#pragma once

#include <sys/mman.h>

#include <new>
#include <utility>

namespace korvat::web {

// One object in memory that this process shares with the processes it forks after making it:
// what one writes there, the other sees, without a copy and without a lock when the object is
// made of lock-free atomics (the only kind of object it is meant for; a pointer in it would
// point into one process only).
template <typename T>
class SharedMemory {
public:
    template <typename... Arguments>
    explicit SharedMemory(Arguments&&... arguments)
        : object_(new (Map()) T(std::forward<Arguments>(arguments)...)) {}
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory() {
        object_->~T();
        ::munmap(object_, sizeof(T));
    }

    T& operator*() const noexcept { return *object_; }
    T* operator->() const noexcept { return object_; }

private:
    static void* Map() {
        void* memory =
            ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        return memory;
    }

    T* object_;
};

}  // namespace korvat::web
