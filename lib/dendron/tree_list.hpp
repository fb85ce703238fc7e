// A child list of the tree in 16 bytes: the elements' address in tree memory (see box.hpp)
// and a 32-bit size and capacity, where std::vector spends three pointers. It offers the
// part of std::vector's interface that tree code uses, with plain pointers as iterators;
// copying copies the elements and == compares them.
//
// A list of 16-byte nodes that keep their kind in their last byte (see CompactNodeOf) holds
// a single element in those 16 bytes themselves: the content of most inline constructs is one
// text, and it then costs no allocation. Such a list moves its element when it is moved, so
// pointers into a one-element list do not survive a move of the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "dendron/box.hpp"

namespace ovren {

template <typename T>
class TreeList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    TreeList() noexcept { set_header(nullptr, 0, 0); }
    explicit TreeList(size_type n) : TreeList() { resize(n); }
    TreeList(size_type n, const T& value) : TreeList() { insert(end(), n, value); }
    template <typename It>
        requires(!std::is_integral_v<It>)
    TreeList(It first, It last) : TreeList() {
        insert(end(), first, last);
    }
    TreeList(std::initializer_list<T> items) : TreeList() { insert(end(), items.begin(), items.end()); }
    TreeList(const TreeList& other) : TreeList() { insert(end(), other.begin(), other.end()); }
    TreeList(TreeList&& other) noexcept { take(other); }
    ~TreeList() { free_storage(); }

    TreeList& operator=(const TreeList& other) {
        if (this != &other) {
            TreeList copy(other);
            swap(copy);
        }
        return *this;
    }
    TreeList& operator=(TreeList&& other) noexcept {
        if (this != &other) {
            // Taken first: `other` may lie within one of this list's elements.
            TreeList taken(std::move(other));
            release();
            take(taken);
        }
        return *this;
    }
    TreeList& operator=(std::initializer_list<T> items) { return *this = TreeList(items); }
    template <typename It>
    void assign(It first, It last) {
        *this = TreeList(first, last);
    }
    void assign(size_type n, const T& value) { *this = TreeList(n, value); }
    void assign(std::initializer_list<T> items) { *this = TreeList(items); }

    // Reading.
    size_type size() const noexcept { return one() ? 1 : head().size; }
    // An empty list of nodes that can be held in place has room for one without allocating.
    size_type capacity() const noexcept {
        if (one()) return 1;
        const size_type cap = head().cap & ~in_place_mark();
        return in_place_kind() && cap == 0 ? 1 : cap;
    }
    bool empty() const noexcept { return size() == 0; }
    size_type max_size() const noexcept { return max_elements(); }
    T* data() noexcept { return one() ? in_place() : head().data; }
    const T* data() const noexcept { return one() ? in_place() : head().data; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    const_reverse_iterator crend() const noexcept { return rend(); }
    T& operator[](size_type i) noexcept { return data()[i]; }
    const T& operator[](size_type i) const noexcept { return data()[i]; }
    T& at(size_type i) {
        if (i >= size()) throw std::out_of_range("TreeList::at");
        return data()[i];
    }
    const T& at(size_type i) const {
        if (i >= size()) throw std::out_of_range("TreeList::at");
        return data()[i];
    }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size() - 1]; }
    const T& back() const noexcept { return data()[size() - 1]; }

    // Changing. Appending doubles the capacity as std::vector does; shrink_to_fit gives the
    // margin back.
    void reserve(size_type n) {
        if (n > capacity()) reallocate(n);
    }
    void shrink_to_fit() {
        if (capacity() > size()) reallocate(size());
    }
    void clear() noexcept {
        if (one()) {
            std::destroy_at(in_place());
            set_header(nullptr, 0, 0);
            return;
        }
        std::destroy(begin(), end());
        head().size = 0;
    }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        const size_type n = size();
        if constexpr (in_place_kind()) {
            if (n == 0 && !head().data) {
                // Made aside first, so that a throwing constructor leaves the list as it was.
                hold(T(std::forward<Args>(args)...));
                return *in_place();
            }
        }
        if (n == capacity()) {
            // The arguments may refer to an element: the new one is made before the move.
            const size_type cap = grown(n + 1);
            T* fresh = allocate(cap);
            try {
                ::new (fresh + n) T(std::forward<Args>(args)...);
            } catch (...) {
                deallocate(fresh, cap);
                throw;
            }
            adopt(fresh, cap);
        } else {
            ::new (head().data + n) T(std::forward<Args>(args)...);
        }
        ++head().size;
        return back();
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() noexcept {
        if (one()) {
            clear();
            return;
        }
        --head().size;
        std::destroy_at(head().data + head().size);
    }
    void resize(size_type n) {
        if (n <= size()) {
            erase(begin() + n, end());
            return;
        }
        reserve(n);
        while (size() < n) emplace_back();
    }
    void resize(size_type n, const T& value) {
        if (n <= size()) erase(begin() + n, end());
        else insert(end(), n - size(), value);
    }

    template <typename... Args>
    iterator emplace(const_iterator pos, Args&&... args) {
        const size_type at = index(pos);
        if (at == size()) {
            emplace_back(std::forward<Args>(args)...);
        } else {
            T value(std::forward<Args>(args)...);
            emplace_back(std::move(back()));
            std::move_backward(begin() + at, end() - 2, end() - 1);
            data()[at] = std::move(value);
        }
        return begin() + at;
    }
    iterator insert(const_iterator pos, const T& value) { return emplace(pos, value); }
    iterator insert(const_iterator pos, T&& value) { return emplace(pos, std::move(value)); }
    iterator insert(const_iterator pos, size_type n, const T& value) {
        const size_type at = index(pos);
        return splice(at, n, [&](T* out) { std::uninitialized_fill_n(out, n, value); });
    }
    template <typename It>
        requires(!std::is_integral_v<It>)
    iterator insert(const_iterator pos, It first, It last) {
        const size_type at = index(pos);
        if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                        typename std::iterator_traits<It>::iterator_category>) {
            const auto n = static_cast<size_type>(std::distance(first, last));
            return splice(at, n, [&](T* out) { std::uninitialized_copy(first, last, out); });
        } else {
            TreeList items;
            for (; first != last; ++first) items.emplace_back(*first);
            return insert(begin() + at, std::make_move_iterator(items.begin()),
                          std::make_move_iterator(items.end()));
        }
    }
    iterator insert(const_iterator pos, std::initializer_list<T> items) {
        return insert(pos, items.begin(), items.end());
    }
    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const size_type at = index(first);
        const size_type n = static_cast<size_type>(last - first);
        if (n && one()) {
            clear();
        } else if (n) {
            T* tail = std::move(begin() + at + n, end(), begin() + at);
            std::destroy(tail, end());
            head().size -= static_cast<std::uint32_t>(n);
        }
        return begin() + at;
    }
    void swap(TreeList& other) noexcept {
        if (this == &other) return;
        TreeList held(std::move(other));
        other.take(*this);
        take(held);
    }
    friend void swap(TreeList& a, TreeList& b) noexcept { a.swap(b); }
    // std::erase_if for the list, found by argument-dependent lookup.
    template <typename Pred>
    friend size_type erase_if(TreeList& list, Pred pred) {
        T* kept = std::remove_if(list.begin(), list.end(), pred);
        const auto n = static_cast<size_type>(list.end() - kept);
        list.erase(kept, list.end());
        return n;
    }

    friend bool operator==(const TreeList& a, const TreeList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    // Whether a single element is held in the list's own 16 bytes.
    static constexpr bool holds_one_in_place() {
        // sizeof first: asked of an incomplete type, this fails to compile rather than say no.
        return sizeof(T) == 16 && alignof(T) <= 8 && requires { T::kKindInLastByte; };
    }

private:
    struct Header {
        T* data;
        std::uint32_t size;
        std::uint32_t cap;  // with in_place_mark() set where elements can be held in place
    };
    // A node that declares it keeps its kind, below 0x80, in its last byte can be told from
    // the header, whose last byte (the top of `cap`) then carries in_place_mark().
    // Functions rather than constants, so that they are asked only where the element type is
    // complete: a node's own child lists are declared before the node is.
    static constexpr bool in_place_kind() { return holds_one_in_place(); }
    static constexpr std::uint32_t in_place_mark() { return in_place_kind() ? 0x80000000u : 0u; }
    static constexpr size_type max_elements() { return in_place_kind() ? 0x7FFFFFFFu : UINT32_MAX; }

    bool one() const noexcept {
        if constexpr (in_place_kind()) return raw_[sizeof(Header) - 1] < 0x80;
        else return false;
    }
    Header& head() noexcept { return *std::launder(reinterpret_cast<Header*>(raw_)); }
    const Header& head() const noexcept { return *std::launder(reinterpret_cast<const Header*>(raw_)); }
    T* in_place() noexcept { return std::launder(reinterpret_cast<T*>(raw_)); }
    const T* in_place() const noexcept { return std::launder(reinterpret_cast<const T*>(raw_)); }
    void set_header(T* data, size_type size, size_type cap) noexcept {
        ::new (static_cast<void*>(raw_))
            Header{data, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(cap) | in_place_mark()};
    }
    // Takes what `other` holds into this list, which holds nothing; `other` is left empty.
    void take(TreeList& other) noexcept {
        if constexpr (in_place_kind()) {
            if (other.one()) {
                // Relocated as bytes, which such a node allows (see CompactNodeOf): the
                // header written over the source ends its ownership.
                std::memcpy(raw_, other.raw_, sizeof raw_);
                other.set_header(nullptr, 0, 0);
                return;
            }
        }
        ::new (static_cast<void*>(raw_)) Header(other.head());
        other.set_header(nullptr, 0, 0);
    }

    size_type index(const_iterator pos) const noexcept { return static_cast<size_type>(pos - cbegin()); }
    size_type grown(size_type need) const {
        if (need > max_elements()) throw std::length_error("TreeList");
        return std::min<size_type>(max_elements(), std::max<size_type>(need, capacity() * 2));
    }
    static T* allocate(size_type n) {
        static_assert(alignof(T) <= 8, "tree memory is aligned to 8 bytes");
        return n ? static_cast<T*>(tree_memory::allocate(n * sizeof(T))) : nullptr;
    }
    static void deallocate(T* p, size_type n) noexcept {
        if (p) tree_memory::deallocate(p, n * sizeof(T));
    }
    // Moves the elements into `fresh` (room for `cap`) and frees the old storage.
    void adopt(T* fresh, size_type cap) noexcept {
        const size_type n = size();
        std::uninitialized_move(begin(), end(), fresh);
        free_storage();
        set_header(fresh, n, cap);
    }
    void reallocate(size_type cap) {
        if (cap > max_elements()) throw std::length_error("TreeList");
        if constexpr (in_place_kind()) {
            if (cap <= 1 && !one()) {
                // At most one element: held in place, the storage given back.
                if (head().size == 1) hold(T(std::move(*head().data)));
                else release();
                return;
            }
        }
        adopt(allocate(cap), cap);
    }
    // Makes room for `n` elements at `at`, which `fill` constructs, in storage of its own so
    // that the source may lie in this list.
    template <typename Fill>
    iterator splice(size_type at, size_type n, Fill fill) {
        if (n == 0) return begin() + at;
        const size_type old = size();
        if (n > max_elements() - old) throw std::length_error("TreeList");
        const size_type total = old + n;
        if constexpr (in_place_kind()) {
            if (total == 1) {
                alignas(T) unsigned char aside[sizeof(T)];
                T* made = reinterpret_cast<T*>(aside);
                fill(made);
                T value(std::move(*made));
                std::destroy_at(made);
                hold(std::move(value));
                return begin();
            }
        }
        const size_type cap = total <= capacity() ? capacity() : grown(total);
        T* fresh = allocate(cap);
        try {
            fill(fresh + at);
        } catch (...) {
            deallocate(fresh, cap);
            throw;
        }
        std::uninitialized_move(begin(), begin() + at, fresh);
        std::uninitialized_move(begin() + at, end(), fresh + at + n);
        free_storage();
        set_header(fresh, total, cap);
        return begin() + at;
    }
    // Destroys the elements and frees the storage; the caller sets the header anew.
    void free_storage() noexcept {
        if (one()) {
            std::destroy_at(in_place());
            return;
        }
        std::destroy(begin(), end());
        deallocate(head().data, head().cap & ~in_place_mark());
    }
    void release() noexcept {
        free_storage();
        set_header(nullptr, 0, 0);
    }
    // Lets go of what the list holds and keeps `value` in place instead.
    void hold(T&& value) noexcept {
        release();
        ::new (static_cast<void*>(raw_)) T(std::move(value));
    }

    alignas(Header) unsigned char raw_[sizeof(Header)];
};

}  // namespace ovren
