#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace korvat::web {

// One object in memory that this process shares with the processes it starts: what one writes
// there, the other sees, without a copy and without a lock when the object is made of lock-free
// atomics (the only kind of object it is meant for; a pointer in it would point into one process
// only). The memory is a memory file, so that a process started from a fresh image can be handed
// its descriptor and map the same object (Attach).
template <typename T>
class SharedMemory {
    static_assert(std::is_standard_layout_v<T>, "shared between processes as it lies in memory");

public:
    template <typename... Arguments>
    explicit SharedMemory(Arguments&&... arguments) : file_(Create()) {
        try {
            object_ = new (Map(file_)) T(std::forward<Arguments>(arguments)...);
        } catch (...) {
            ::close(file_);
            throw;
        }
        owner_ = true;
    }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory() {
        if (owner_) object_->~T();
        ::munmap(object_, sizeof(T));
        ::close(file_);
    }

    // The object that another process made in the memory file `file`, which this one now owns;
    // throws std::runtime_error when `file` is no such memory.
    static SharedMemory Attach(int file) { return SharedMemory(file, Attaching{}); }
    SharedMemory(SharedMemory&& other) noexcept
        : file_(std::exchange(other.file_, -1)),
          object_(std::exchange(other.object_, nullptr)),
          owner_(std::exchange(other.owner_, false)) {}

    T& operator*() const noexcept { return *object_; }
    T* operator->() const noexcept { return object_; }
    // The memory file, for a process to be started with it.
    int descriptor() const noexcept { return file_; }

private:
    struct Attaching {};
    SharedMemory(int file, Attaching) : file_(file) {
        struct stat status {};
        if (::fstat(file, &status) != 0 || status.st_size != static_cast<off_t>(sizeof(T))) {
            ::close(file);
            throw std::runtime_error("not the shared counts of the program that started this");
        }
        try {
            object_ = static_cast<T*>(Map(file));
        } catch (...) {
            ::close(file);
            throw;
        }
    }

    static int Create() {
        const int file = ::memfd_create("korvat-shared", MFD_CLOEXEC);
        if (file < 0) throw std::bad_alloc();
        if (::ftruncate(file, sizeof(T)) != 0) {
            ::close(file);
            throw std::bad_alloc();
        }
        return file;
    }

    static void* Map(int file) {
        void* memory = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        return memory;
    }

    int file_ = -1;
    T* object_ = nullptr;
    bool owner_ = false;  // made the object here, and ends it
};

}  // namespace korvat::web
