// Memory the host hands to module code, kept apart from the host's own data in pages of its own: damaged
// module code that writes where it should not then faults, and the fault is reported, instead of changing
// the host's data behind its back.
#pragma once

#include <cstddef>

namespace standin {

class IsolatedPages {
  public:
    // `size` bytes, zeroed, that end where a page nobody may touch begins, so that a write past them faults.
    explicit IsolatedPages(std::size_t size);
    ~IsolatedPages();
    IsolatedPages(const IsolatedPages&) = delete;
    IsolatedPages& operator=(const IsolatedPages&) = delete;

    std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    // From now on the bytes may only be read, by module code and the host alike.
    void seal();

  private:
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace standin
