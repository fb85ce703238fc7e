// A child list of the tree in 16 bytes: the elements' address in tree memory (see box.hpp)
// and a 32-bit size and capacity, where std::vector spends three pointers. It offers the
// part of std::vector's interface that tree code uses, with plain pointers as iterators;
// copying copies the elements and == compares them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

    TreeList() noexcept = default;
    explicit TreeList(size_type n) {
        reserve(n);
        for (; size_ < n; ++size_) ::new (data_ + size_) T();
    }
    TreeList(size_type n, const T& value) { insert(end(), n, value); }
    template <typename It>
        requires(!std::is_integral_v<It>)
    TreeList(It first, It last) {
        insert(end(), first, last);
    }
    TreeList(std::initializer_list<T> items) { insert(end(), items.begin(), items.end()); }
    TreeList(const TreeList& other) { insert(end(), other.begin(), other.end()); }
    TreeList(TreeList&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          cap_(std::exchange(other.cap_, 0)) {}
    ~TreeList() { release(); }

    TreeList& operator=(const TreeList& other) {
        if (this != &other) {
            TreeList copy(other);
            swap(copy);
        }
        return *this;
    }
    TreeList& operator=(TreeList&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            cap_ = std::exchange(other.cap_, 0);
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
    size_type size() const noexcept { return size_; }
    size_type capacity() const noexcept { return cap_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type max_size() const noexcept { return kMax; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    const_reverse_iterator crend() const noexcept { return rend(); }
    T& operator[](size_type i) noexcept { return data_[i]; }
    const T& operator[](size_type i) const noexcept { return data_[i]; }
    T& at(size_type i) {
        if (i >= size_) throw std::out_of_range("TreeList::at");
        return data_[i];
    }
    const T& at(size_type i) const {
        if (i >= size_) throw std::out_of_range("TreeList::at");
        return data_[i];
    }
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    // Changing. Appending doubles the capacity as std::vector does; shrink_to_fit gives the
    // margin back.
    void reserve(size_type n) {
        if (n > cap_) reallocate(n);
    }
    void shrink_to_fit() {
        if (cap_ > size_) reallocate(size_);
    }
    void clear() noexcept {
        std::destroy(begin(), end());
        size_ = 0;
    }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == cap_) {
            // The arguments may refer to an element: the new one is made before the move.
            const size_type cap = grown(size_ + 1);
            T* fresh = allocate(cap);
            try {
                ::new (fresh + size_) T(std::forward<Args>(args)...);
            } catch (...) {
                deallocate(fresh, cap);
                throw;
            }
            adopt(fresh, cap);
        } else {
            ::new (data_ + size_) T(std::forward<Args>(args)...);
        }
        ++size_;
        return back();
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() noexcept {
        --size_;
        std::destroy_at(data_ + size_);
    }
    void resize(size_type n) {
        if (n <= size_) {
            erase(begin() + n, end());
            return;
        }
        reserve(n);
        for (; size_ < n; ++size_) ::new (data_ + size_) T();
    }
    void resize(size_type n, const T& value) {
        if (n <= size_) erase(begin() + n, end());
        else insert(end(), n - size_, value);
    }

    template <typename... Args>
    iterator emplace(const_iterator pos, Args&&... args) {
        const size_type at = index(pos);
        if (at == size_) {
            emplace_back(std::forward<Args>(args)...);
        } else {
            T value(std::forward<Args>(args)...);
            emplace_back(std::move(back()));
            std::move_backward(begin() + at, end() - 2, end() - 1);
            data_[at] = std::move(value);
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
        if (n) {
            T* tail = std::move(begin() + at + n, end(), begin() + at);
            std::destroy(tail, end());
            size_ -= static_cast<std::uint32_t>(n);
        }
        return begin() + at;
    }
    void swap(TreeList& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(cap_, other.cap_);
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

private:
    static constexpr size_type kMax = UINT32_MAX;

    size_type index(const_iterator pos) const noexcept { return static_cast<size_type>(pos - cbegin()); }
    size_type grown(size_type need) const {
        if (need > kMax) throw std::length_error("TreeList");
        return std::min<size_type>(kMax, std::max<size_type>(need, size_type{cap_} * 2));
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
        std::uninitialized_move(begin(), end(), fresh);
        free_storage();
        data_ = fresh;
        cap_ = static_cast<std::uint32_t>(cap);
    }
    void reallocate(size_type cap) {
        if (cap > kMax) throw std::length_error("TreeList");
        adopt(allocate(cap), cap);
    }
    // Makes room for `n` elements at `at`, which `fill` constructs, in storage of its own so
    // that the source may lie in this list.
    template <typename Fill>
    iterator splice(size_type at, size_type n, Fill fill) {
        if (n == 0) return begin() + at;
        if (n > kMax - size_) throw std::length_error("TreeList");
        const size_type total = size_ + n;
        const size_type cap = total <= cap_ ? cap_ : grown(total);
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
        data_ = fresh;
        size_ = static_cast<std::uint32_t>(total);
        cap_ = static_cast<std::uint32_t>(cap);
        return begin() + at;
    }
    // Destroys the elements and frees the storage; the caller sets the fields anew.
    void free_storage() noexcept {
        std::destroy(begin(), end());
        deallocate(data_, cap_);
    }
    void release() noexcept {
        free_storage();
        data_ = nullptr;
        size_ = cap_ = 0;
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;
};

}  // namespace ovren
