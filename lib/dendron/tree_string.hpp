// A string of the tree in 15 bytes, aligned to 1 so that a node can keep its kind in the 16th:
// up to 14 bytes are kept in the object itself, a longer text in tree memory (see box.hpp)
// sized to the text. It reads as a std::string_view and offers the part of std::string's
// interface that tree code uses, so a node field can hold one where it held a std::string;
// copying copies the text and == compares texts.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dendron/box.hpp"

namespace ovren {

// Holds text in one of two layouts inside b_, told apart by the top bit of byte 14, which heap()
// tests. Building from text goes through init, which picks the layout by length; a move copies the
// 15 bytes and empties the source. A change that fits the capacity is made in place and ends in
// set_size, while a longer one builds a second string and moves it in, which releases the old
// block. A heap string whose text becomes short stays on the heap until its storage is replaced,
// as shrink_to_fit does. In both layouts a zero byte follows the text.
class TreeString {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    TreeString() noexcept { set_small_size(0); }
    TreeString(std::string_view s) { init(s.data(), s.size()); }
    TreeString(const std::string& s) { init(s.data(), s.size()); }
    TreeString(const char* s) { init(s, std::strlen(s)); }
    TreeString(const char* s, std::size_t n) { init(s, n); }
    TreeString(std::size_t n, char c) {
        // With a null source init picks the storage and writes the terminator but leaves the n
        // bytes unset; the memset below fills them.
        init(nullptr, n);
        std::memset(data(), c, n);
    }
    TreeString(const TreeString& other) { init(other.data(), other.size()); }
    TreeString(TreeString&& other) noexcept {
        std::memcpy(b_, other.b_, sizeof b_);
        // After the copy both objects may hold the same block address. Making the source small and
        // empty leaves one owner, so its destructor frees nothing.
        other.set_small_size(0);
    }
    ~TreeString() { release(); }

    TreeString& operator=(const TreeString& other) {
        // assign reuses the present storage when the text fits, so the target may keep more
        // capacity than it needs; the copy constructor sizes its storage to the text.
        if (this != &other) assign(other.view());
        return *this;
    }
    TreeString& operator=(TreeString&& other) noexcept {
        if (this != &other) {
            // The old block must go first, because the copy below overwrites its only address. The
            // self check keeps this from freeing the block that is about to be moved.
            release();
            std::memcpy(b_, other.b_, sizeof b_);
            other.set_small_size(0);
        }
        return *this;
    }
    TreeString& operator=(std::string_view s) { return assign(s); }
    TreeString& operator=(const std::string& s) { return assign(std::string_view(s)); }
    TreeString& operator=(const char* s) { return assign(std::string_view(s)); }
    TreeString& operator=(char c) { return assign(std::string_view(&c, 1)); }

    // Reading.
    std::size_t size() const noexcept {
        // A small string of 3 bytes stores 14 - 3 = 11 in byte 14, and 14 - 11 gives 3 back. For a
        // heap string the size is the 56-bit word with its flag bit cleared.
        return heap() ? static_cast<std::size_t>(word() & ~kHeapBit)
                      : kSmall - static_cast<unsigned char>(b_[kSmall]);
    }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return heap() ? ptr() : b_; }
    char* data() noexcept { return heap() ? ptr() : b_; }
    const char* c_str() const noexcept { return data(); }
    // The view of a small string points into this object, so moving, swapping or destroying the
    // object ends it, as does a change that replaces the storage.
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }

    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char* begin() noexcept { return data(); }
    char* end() noexcept { return data() + size(); }
    const char& operator[](std::size_t i) const noexcept { return data()[i]; }
    char& operator[](std::size_t i) noexcept { return data()[i]; }
    const char& front() const noexcept { return data()[0]; }
    const char& back() const noexcept { return data()[size() - 1]; }
    char& front() noexcept { return data()[0]; }
    char& back() noexcept { return data()[size() - 1]; }

    // A pos beyond the end throws std::out_of_range from string_view::substr, and n is cut to what
    // remains. The result is a std::string and needs no tree memory.
    std::string substr(std::size_t pos = 0, std::size_t n = npos) const {
        return std::string(view().substr(pos, n));
    }
    std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept { return view().find(s, pos); }
    std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }
    std::size_t rfind(std::string_view s, std::size_t pos = npos) const noexcept { return view().rfind(s, pos); }
    std::size_t rfind(char c, std::size_t pos = npos) const noexcept { return view().rfind(c, pos); }
    std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find_first_of(s, pos);
    }
    std::size_t find_first_of(char c, std::size_t pos = 0) const noexcept { return view().find_first_of(c, pos); }
    std::size_t find_first_not_of(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find_first_not_of(s, pos);
    }
    std::size_t find_first_not_of(char c, std::size_t pos = 0) const noexcept { return view().find_first_not_of(c, pos); }
    std::size_t find_last_of(std::string_view s, std::size_t pos = npos) const noexcept {
        return view().find_last_of(s, pos);
    }
    std::size_t find_last_of(char c, std::size_t pos = npos) const noexcept { return view().find_last_of(c, pos); }
    std::size_t find_last_not_of(std::string_view s, std::size_t pos = npos) const noexcept {
        return view().find_last_not_of(s, pos);
    }
    std::size_t find_last_not_of(char c, std::size_t pos = npos) const noexcept { return view().find_last_not_of(c, pos); }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    int compare(std::string_view s) const noexcept { return view().compare(s); }

    // Changing. Growth keeps a margin so that appending piece by piece stays linear;
    // shrink_to_fit gives the margin back.
    TreeString& assign(std::string_view s) {
        if (s.size() <= capacity()) {
            // s may be a part of this string, so the ranges can overlap and memcpy would not do.
            // In the other branch s is copied into fresh before the move releases the old block.
            std::memmove(data(), s.data(), s.size());
            set_size(s.size());
        } else {
            TreeString fresh(s);
            *this = std::move(fresh);
        }
        return *this;
    }
    TreeString& append(std::string_view s) {
        const std::size_t n = size();
        if (s.empty()) return *this;
        // size() never exceeds capacity(), so the subtraction cannot wrap. Appending a 10-byte
        // small string to itself finds 10 > 14 - 10, notes offset 0, grows to max(20, 21) = 21
        // bytes and reads the piece again from the new block.
        if (s.size() > capacity() - n) {
            // The piece may lie inside this string: copy it before the storage moves.
            const std::size_t offset = s.data() >= data() && s.data() < data() + n
                                           ? static_cast<std::size_t>(s.data() - data())
                                           : npos;
            grow(n + s.size());
            if (offset != npos) s = std::string_view(data() + offset, s.size());
        }
        std::memmove(data() + n, s.data(), s.size());
        set_size(n + s.size());
        return *this;
    }
    TreeString& append(const char* s, std::size_t n) { return append(std::string_view(s, n)); }
    TreeString& assign(const char* s, std::size_t n) { return assign(std::string_view(s, n)); }
    TreeString& append(std::size_t n, char c) {
        const std::size_t old = size();
        if (n > capacity() - old) grow(old + n);
        // data() is asked again here because grow may have moved the text to another block.
        std::memset(data() + old, c, n);
        set_size(old + n);
        return *this;
    }
    TreeString& operator+=(std::string_view s) { return append(s); }
    TreeString& operator+=(const std::string& s) { return append(std::string_view(s)); }
    TreeString& operator+=(const TreeString& s) { return append(s.view()); }
    TreeString& operator+=(const char* s) { return append(std::string_view(s)); }
    TreeString& operator+=(char c) { return append(1, c); }
    void push_back(char c) { append(1, c); }
    // Needs a non-empty string, since size() - 1 wraps at zero.
    void pop_back() noexcept { set_size(size() - 1); }
    // A heap string keeps its block, so later appends can fill it without allocating.
    void clear() noexcept { set_size(0); }
    void resize(std::size_t n, char c = '\0') {
        const std::size_t old = size();
        if (n <= old) set_size(n);
        else append(n - old, c);
    }
    void reserve(std::size_t n) {
        if (n > capacity()) grow(n);
    }
    TreeString& erase(std::size_t pos = 0, std::size_t n = npos) {
        const std::size_t len = size();
        if (pos > len) throw std::out_of_range("TreeString::erase");
        // Cutting n to the tail makes the default npos mean "to the end". For "abcdef" with pos 1
        // and n 2, the 3 bytes from offset 3 move to offset 1 and the size becomes 4, giving
        // "adef".
        n = std::min(n, len - pos);
        std::memmove(data() + pos, data() + pos + n, len - pos - n);
        set_size(len - n);
        return *this;
    }
    TreeString& insert(std::size_t pos, std::string_view s) {
        if (pos > size()) throw std::out_of_range("TreeString::insert");
        // The result is put together outside this string, so s may be a part of it and the text
        // stays unchanged if building the result throws.
        const std::string whole = std::string(view().substr(0, pos)).append(s).append(view().substr(pos));
        return assign(whole);
    }
    void shrink_to_fit() {
        if (heap() && capacity() > size()) {
            // Copying through the constructor lets init choose the layout again: 14 bytes or fewer
            // return to the object, a longer text gets a block of exactly its size.
            TreeString fitted(view());
            *this = std::move(fitted);
        }
    }
    // Exchanging the raw bytes is enough in either layout, since a small string stores no pointer
    // to itself and a block's address moves along with its ownership.
    void swap(TreeString& other) noexcept { std::swap(b_, other.b_); }

    friend bool operator==(const TreeString& a, const TreeString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const TreeString& a, std::string_view b) noexcept { return a.view() == b; }
    // Without an overload of its own a std::string would convert equally well to TreeString and to
    // std::string_view, and the comparison would be ambiguous.
    friend bool operator==(const TreeString& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const TreeString& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const TreeString& a, const TreeString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const TreeString& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const TreeString& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const TreeString& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::string operator+(const TreeString& a, std::string_view b) { return std::string(a.view()).append(b); }
    friend std::string operator+(std::string_view a, const TreeString& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const TreeString& a, char b) { return std::string(a.view()) + b; }
    friend std::string operator+(char a, const TreeString& b) { return a + std::string(b.view()); }
    friend std::ostream& operator<<(std::ostream& os, const TreeString& s) { return os << s.view(); }

private:
    static constexpr std::size_t kSmall = 14;  // bytes kept in the object; byte 14 holds 14 - size
    static constexpr std::size_t kWord = 7;    // bytes of the size of a long text
    // Bit 55 is the top bit of the 7-byte size word and so the top bit of byte 14. A small string
    // stores 0 to 14 in that byte and never sets it.
    static constexpr std::uint64_t kHeapBit = std::uint64_t{1} << 55;
    // A long text's block: its capacity, then the bytes and a terminating zero.
    static constexpr std::size_t kHeader = sizeof(std::uint64_t);

    // bytes 0-7 the block's address and bytes 8-14 the size with kHeapBit set, whose top byte
    // is byte 14 on a little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    char* ptr() const noexcept {
        char* p;
        // b_ has alignment 1, so the address may lie at any offset and is copied out instead of
        // being read through a char**.
        std::memcpy(&p, b_, sizeof p);
        return p;
    }
    // Bytes 7-14 in one load, byte 7 (the address's last) shifted out.
    std::uint64_t word() const noexcept {
        std::uint64_t w;
        std::memcpy(&w, b_ + 15 - sizeof w, sizeof w);
        return w >> 8;
    }
    void set_heap(char* p, std::uint64_t n) noexcept {
        std::memcpy(b_, &p, sizeof p);
        n |= kHeapBit;
        // Only 7 of the 8 bytes are stored; the eighth would fall outside the object. It is zero
        // as long as n stays below kHeapBit, which init enforces for each block.
        std::memcpy(b_ + 8, &n, kWord);
    }

    bool heap() const noexcept { return static_cast<unsigned char>(b_[kSmall]) & 0x80; }
    std::size_t capacity() const noexcept {
        if (!heap()) return kSmall;
        std::uint64_t cap;
        std::memcpy(&cap, ptr() - kHeader, sizeof cap);
        return static_cast<std::size_t>(cap);
    }
    void set_small_size(std::size_t n) noexcept {
        b_[kSmall] = static_cast<char>(kSmall - n);
        // At 14 bytes there is no room for a separate terminator, but the size byte is then 14 -
        // 14 = 0 and serves as one.
        if (n < kSmall) b_[n] = '\0';
    }
    // Records a new length and terminator without changing the layout or the capacity. n must not
    // exceed capacity(), and the caller puts the bytes in place.
    void set_size(std::size_t n) noexcept {
        if (heap()) {
            char* p = ptr();
            set_heap(p, n);
            p[n] = '\0';
        } else {
            set_small_size(n);
        }
    }
    // Leaves the string holding `n` bytes (copied from `s` unless it is null) in storage of
    // exactly that size.
    void init(const char* s, std::size_t n) {
        if (n <= kSmall) {
            if (n && s) std::memcpy(b_, s, n);
            set_small_size(n);
            return;
        }
        // Keeps the size clear of the flag bit and the block size below from overflowing.
        if (n >= kHeapBit - kHeader - 1) throw std::length_error("TreeString");
        // The block holds the capacity, n bytes and the terminator. release computes the same sum
        // from the stored capacity, so the two must change together.
        char* block = static_cast<char*>(tree_memory::allocate(kHeader + n + 1));
        const std::uint64_t cap = n;
        std::memcpy(block, &cap, sizeof cap);
        char* p = block + kHeader;
        if (s) std::memcpy(p, s, n);
        p[n] = '\0';
        set_heap(p, n);
    }
    void grow(std::size_t need) {
        const std::size_t n = size();
        // capacity() is at least 14, so the result is at least 21 and always lands on the heap,
        // which the use of bigger.ptr() relies on. If the allocation throws, this string is still
        // untouched.
        std::size_t cap = std::max(need, capacity() + capacity() / 2);
        TreeString bigger;
        bigger.init(nullptr, cap);
        std::memcpy(bigger.ptr(), data(), n);
        bigger.set_size(n);
        *this = std::move(bigger);
    }
    // Leaves b_ as it was, so a caller other than the destructor must overwrite it at once or the
    // block would be freed twice.
    void release() noexcept {
        if (heap()) tree_memory::deallocate(ptr() - kHeader, kHeader + capacity() + 1);
    }

    // Has no initializer: each constructor must set byte 14 before anything asks heap(), or
    // release could take stray bytes for a block address.
    char b_[15];
};
static_assert(sizeof(TreeString) == 15 && alignof(TreeString) == 1);

}  // namespace ovren
