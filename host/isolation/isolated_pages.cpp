/*
 * Places the bytes at the end of an anonymous mapping, just before an inaccessible guard page, so
 * a write past them faults; seal later makes them read-only.
 */
#include "host/isolation/isolated_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace standin {

IsolatedPages::IsolatedPages(std::size_t size) : size_(size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = (size + page - 1) / page;
    // With 4096-byte pages, a size of 5000 gives 2 data pages plus the guard page: 12288 bytes.
    mapping_size_ = (pages + 1) * page;
    mapping_ = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::bad_alloc();
    std::byte* guard = static_cast<std::byte*>(mapping_) + pages * page;
    mprotect(guard, page, PROT_NONE);
    // Any slack falls before the data, so its last byte touches the guard page.
    data_ = guard - size;
}

IsolatedPages::~IsolatedPages() {
    munmap(mapping_, mapping_size_);
}

void IsolatedPages::seal() {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The last page is left out, so the guard page stays inaccessible.
    mprotect(mapping_, mapping_size_ - page, PROT_READ);
}

}  // namespace standin
