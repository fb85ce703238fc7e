// Pointer-sized holders for tree fields that are empty in almost every node. A node pays
// one pointer for such a field and the heap only where it has a value; copying copies the
// value and == compares values, as with the standard types they stand in for.
#pragma once

#include <compare>
#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ovren {

// Memory for tree nodes, child lists and texts. A tree is mostly small objects of a few
// fixed sizes and texts of a few hundred bytes; up to 4 KiB they are carved from each
// thread's own slabs in classes of 8 bytes, without the header and the rounding to 16 bytes
// that malloc adds to each. A larger request goes to operator new. The slabs go back to the
// system when the last object in them is freed.
namespace tree_memory {
void* allocate(std::size_t bytes);
void deallocate(void* p, std::size_t bytes) noexcept;
}  // namespace tree_memory

// The allocator of the tree's child lists.
template <typename T>
struct TreeAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    TreeAllocator() = default;
    template <typename U>
    TreeAllocator(const TreeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if constexpr (alignof(T) > 8) {
            return std::allocator<T>().allocate(n);
        } else {
            if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
            return static_cast<T*>(tree_memory::allocate(n * sizeof(T)));
        }
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if constexpr (alignof(T) > 8) std::allocator<T>().deallocate(p, n);
        else tree_memory::deallocate(p, n * sizeof(T));
    }
    friend bool operator==(const TreeAllocator&, const TreeAllocator&) { return true; }
};

// Owns one object in tree memory.
template <typename T>
struct TreeDelete {
    void operator()(T* p) const noexcept {
        p->~T();
        tree_memory::deallocate(p, sizeof(T));
    }
};
template <typename T>
using TreePtr = std::unique_ptr<T, TreeDelete<T>>;

template <typename T, typename... Args>
TreePtr<T> make_tree(Args&&... args) {
    static_assert(alignof(T) <= 8, "tree memory is aligned to 8 bytes");
    void* m = tree_memory::allocate(sizeof(T));
    try {
        return TreePtr<T>(::new (m) T(std::forward<Args>(args)...));
    } catch (...) {
        tree_memory::deallocate(m, sizeof(T));
        throw;
    }
}

// An optional value on the heap, with std::optional's interface.
template <typename T>
class OptionalBox {
public:
    using value_type = T;

    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    OptionalBox(const OptionalBox& other) : p_(other.p_ ? make_tree<T>(*other.p_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox(const std::optional<T>& v) : p_(v ? make_tree<T>(*v) : nullptr) {}
    OptionalBox(std::optional<T>&& v) : p_(v ? make_tree<T>(std::move(*v)) : nullptr) {}
    template <typename U>
        requires(std::is_constructible_v<T, U &&> &&
                 !std::is_same_v<std::remove_cvref_t<U>, OptionalBox> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    OptionalBox(U&& v) : p_(make_tree<T>(std::forward<U>(v))) {}

    OptionalBox& operator=(const OptionalBox& other) {
        if (this != &other) p_ = other.p_ ? make_tree<T>(*other.p_) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }
    OptionalBox& operator=(const std::optional<T>& v) { return *this = OptionalBox(v); }
    OptionalBox& operator=(std::optional<T>&& v) { return *this = OptionalBox(std::move(v)); }
    template <typename U>
        requires(std::is_constructible_v<T, U &&> &&
                 !std::is_same_v<std::remove_cvref_t<U>, OptionalBox> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    OptionalBox& operator=(U&& v) {
        if (p_) *p_ = std::forward<U>(v);
        else p_ = make_tree<T>(std::forward<U>(v));
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    T& operator*() & { return *p_; }
    const T& operator*() const& { return *p_; }
    T&& operator*() && { return std::move(*p_); }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T& value() & { return p_ ? *p_ : throw std::bad_optional_access(); }
    const T& value() const& { return p_ ? *p_ : throw std::bad_optional_access(); }
    template <typename U>
    T value_or(U&& fallback) const {
        return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() { p_.reset(); }
    template <typename... Args>
    T& emplace(Args&&... args) {
        p_ = make_tree<T>(std::forward<Args>(args)...);
        return *p_;
    }

    operator std::optional<T>() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        return a.p_ ? (b.p_ && *a.p_ == *b.p_) : !b.p_;
    }
    friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.p_; }
    friend bool operator==(const OptionalBox& a, const std::optional<T>& b) {
        return a.p_ ? (b && *a.p_ == *b) : !b;
    }
    template <typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, OptionalBox> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                 requires(const T& t, const U& u) { t == u; })
    friend bool operator==(const OptionalBox& a, const U& b) {
        return a.p_ && *a.p_ == b;
    }

private:
    TreePtr<T> p_;
};

// A list on the heap, with the std::vector interface that tree code uses; an empty list
// holds no allocation, and it reads as a `const Vec&` wherever one is expected.
template <typename T, typename Vec = std::vector<T>>
class VectorBox {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = typename Vec::iterator;
    using const_iterator = typename Vec::const_iterator;
    using reference = T&;
    using const_reference = const T&;

    VectorBox() = default;
    VectorBox(const VectorBox& other) : p_(other.empty() ? nullptr : make_tree<Vec>(*other.p_)) {}
    VectorBox(VectorBox&&) noexcept = default;
    VectorBox(const Vec& v) : p_(v.empty() ? nullptr : make_tree<Vec>(v)) {}
    VectorBox(Vec&& v) : p_(v.empty() ? nullptr : make_tree<Vec>(std::move(v))) {}
    VectorBox(std::initializer_list<T> items)
        : p_(items.size() == 0 ? nullptr : make_tree<Vec>(items)) {}
    template <typename It>
    VectorBox(It first, It last) : VectorBox(Vec(first, last)) {}

    VectorBox& operator=(const VectorBox& other) {
        if (this != &other) *this = VectorBox(other);
        return *this;
    }
    VectorBox& operator=(VectorBox&&) noexcept = default;
    VectorBox& operator=(const Vec& v) { return *this = VectorBox(v); }
    VectorBox& operator=(Vec&& v) { return *this = VectorBox(std::move(v)); }
    VectorBox& operator=(std::initializer_list<T> items) { return *this = VectorBox(items); }

    operator const Vec&() const { return get(); }
    operator Vec&() { return mut(); }
    const Vec& get() const { return p_ ? *p_ : empty_list(); }
    // The list to change in place, allocated on first use.
    Vec& mut() {
        if (!p_) p_ = make_tree<Vec>();
        return *p_;
    }

    bool empty() const { return !p_ || p_->empty(); }
    std::size_t size() const { return p_ ? p_->size() : 0; }
    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    const_iterator cbegin() const { return get().begin(); }
    const_iterator cend() const { return get().end(); }
    iterator begin() { return p_ ? p_->begin() : spare_list().begin(); }
    iterator end() { return p_ ? p_->end() : spare_list().end(); }
    auto rbegin() const { return get().rbegin(); }
    auto rend() const { return get().rend(); }
    const T& operator[](std::size_t i) const { return (*p_)[i]; }
    T& operator[](std::size_t i) { return (*p_)[i]; }
    const T& at(std::size_t i) const { return get().at(i); }
    const T& front() const { return p_->front(); }
    const T& back() const { return p_->back(); }
    T& front() { return p_->front(); }
    T& back() { return p_->back(); }
    const T* data() const { return get().data(); }

    void push_back(const T& x) { mut().push_back(x); }
    void push_back(T&& x) { mut().push_back(std::move(x)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return mut().emplace_back(std::forward<Args>(args)...);
    }
    template <typename... Args>
    iterator insert(const_iterator pos, Args&&... args) {
        const auto offset = pos - get().cbegin();
        Vec& v = mut();
        return v.insert(v.begin() + offset, std::forward<Args>(args)...);
    }
    iterator erase(const_iterator pos) { return p_->erase(pos); }
    iterator erase(const_iterator first, const_iterator last) { return p_->erase(first, last); }
    void pop_back() { p_->pop_back(); }
    void reserve(std::size_t n) {
        if (n) mut().reserve(n);
    }
    void resize(std::size_t n) {
        if (n || p_) mut().resize(n);
    }
    void clear() { p_.reset(); }
    template <typename It>
    void assign(It first, It last) {
        *this = VectorBox(first, last);
    }

    friend bool operator==(const VectorBox& a, const VectorBox& b) { return a.get() == b.get(); }
    friend bool operator==(const VectorBox& a, const Vec& b) { return a.get() == b; }
    friend auto operator<=>(const VectorBox& a, const VectorBox& b) { return a.get() <=> b.get(); }

private:
    static const Vec& empty_list() {
        static const Vec none;
        return none;
    }
    // Iterators of an absent list for callers holding a mutable one; never changed.
    static Vec& spare_list() {
        static Vec none;
        return none;
    }
    TreePtr<Vec> p_;
};

// A node that lives on the heap so that the list holding it pays one pointer for it: copying
// copies the node and == compares nodes. Empty only once moved from.
template <typename T>
class NodeBox {
public:
    using value_type = T;

    template <typename... Args>
    explicit NodeBox(std::in_place_t, Args&&... args) : p_(make_tree<T>(std::forward<Args>(args)...)) {}
    NodeBox(const NodeBox& other) : p_(other.p_ ? make_tree<T>(*other.p_) : nullptr) {}
    NodeBox(NodeBox&&) noexcept = default;
    NodeBox& operator=(const NodeBox& other) {
        if (this != &other) p_ = other.p_ ? make_tree<T>(*other.p_) : nullptr;
        return *this;
    }
    NodeBox& operator=(NodeBox&&) noexcept = default;

    T* get() { return p_.get(); }
    const T* get() const { return p_.get(); }

    friend bool operator==(const NodeBox& a, const NodeBox& b) {
        return a.p_ ? (b.p_ && *a.p_ == *b.p_) : !b.p_;
    }

private:
    TreePtr<T> p_;
};

// A tree node of one of several kinds, numbered by `Kind` in the order of `Slots`. A kind
// listed as NodeBox<T> is kept on the heap, so the common small kinds set the node's size;
// either way as<T>() reads the node as a T.
template <typename Kind, typename... Slots>
struct NodeOf {
    using Node = std::variant<Slots...>;
    Node node;

    template <typename T>
    static constexpr bool boxed = (std::is_same_v<NodeBox<T>, Slots> || ...);

    template <typename T>
        requires boxed<T>
    NodeOf(T value) : node(std::in_place_type<NodeBox<T>>, std::in_place, std::move(value)) {}
    template <typename T>
        requires(!boxed<T>)
    NodeOf(T value) : node(std::move(value)) {}
    // A default node of kind T made in place, for builders that fill in its fields afterwards
    // rather than moving a finished node into its list.
    template <typename T>
        requires boxed<T>
    explicit NodeOf(std::in_place_type_t<T>) : node(std::in_place_type<NodeBox<T>>, std::in_place) {}
    template <typename T>
        requires(!boxed<T>)
    explicit NodeOf(std::in_place_type_t<T> kind) : node(kind) {}

    Kind kind() const { return static_cast<Kind>(node.index()); }
    template <typename T>
    T* as() {
        if constexpr (boxed<T>) {
            auto* box = std::get_if<NodeBox<T>>(&node);
            return box ? box->get() : nullptr;
        } else {
            return std::get_if<T>(&node);
        }
    }
    template <typename T>
    const T* as() const {
        return const_cast<NodeOf*>(this)->template as<T>();
    }
    friend bool operator==(const NodeOf&, const NodeOf&) = default;
};

// The same in 16 bytes: the node's value (a NodeBox, or a kind of at most 15 bytes kept in
// place) in the first 15 bytes and its kind in the last. A list of such nodes pays 16 bytes
// for each entry rather than the 24 of a variant holding a 16-byte value. Its kinds own only
// through pointers and never point into themselves, so a node may be relocated by copying
// its bytes, the source then being given up without its destructor.
template <typename Kind, typename... Slots>
class CompactNodeOf {
    template <std::size_t I>
    using SlotAt = std::tuple_element_t<I, std::tuple<Slots...>>;
    // The slot of kind T, held as T or as NodeBox<T>; also the slot of a slot type itself.
    template <typename T>
    static constexpr std::size_t slot_of() {
        std::size_t i = 0, found = sizeof...(Slots);
        ((std::is_same_v<T, Slots> || std::is_same_v<NodeBox<T>, Slots> ? (found = i, ++i) : ++i), ...);
        return found;
    }
    static_assert(sizeof...(Slots) < 0x80);
    static_assert(((sizeof(Slots) <= 15 && alignof(Slots) <= 8 &&
                    std::is_nothrow_move_constructible_v<Slots>) && ...));

public:
    // The kind, below 0x80, is the last of the 16 bytes: a TreeList tells its header from it.
    static constexpr bool kKindInLastByte = true;
    template <typename T>
    static constexpr bool boxed = (std::is_same_v<NodeBox<T>, Slots> || ...);

    template <typename T>
        requires boxed<T>
    CompactNodeOf(T value) {
        construct<NodeBox<T>>(std::in_place, std::move(value));
    }
    template <typename T>
        requires(!boxed<T> && slot_of<T>() < sizeof...(Slots))
    CompactNodeOf(T value) {
        construct<T>(std::move(value));
    }
    template <typename T>
        requires boxed<T>
    explicit CompactNodeOf(std::in_place_type_t<T>) {
        construct<NodeBox<T>>(std::in_place);
    }
    template <typename T>
        requires(!boxed<T> && slot_of<T>() < sizeof...(Slots))
    explicit CompactNodeOf(std::in_place_type_t<T>) {
        construct<T>();
    }
    CompactNodeOf(const CompactNodeOf& other) {
        other.visit([&]<typename S>(const S& slot) { construct<S>(slot); });
    }
    CompactNodeOf(CompactNodeOf&& other) noexcept {
        other.visit([&]<typename S>(S& slot) { construct<S>(std::move(slot)); });
    }
    CompactNodeOf& operator=(const CompactNodeOf& other) {
        if (this != &other) *this = CompactNodeOf(other);
        return *this;
    }
    CompactNodeOf& operator=(CompactNodeOf&& other) noexcept {
        if (this != &other) {
            // Taken first: `other` may lie within this node's value.
            CompactNodeOf taken(std::move(other));
            destroy();
            taken.visit([&]<typename S>(S& slot) { construct<S>(std::move(slot)); });
        }
        return *this;
    }
    ~CompactNodeOf() { destroy(); }

    Kind kind() const { return static_cast<Kind>(tag_); }
    template <typename T>
    T* as() {
        constexpr std::size_t i = slot_of<T>();
        static_assert(i < sizeof...(Slots));
        if (tag_ != i) return nullptr;
        if constexpr (boxed<T>) return slot<NodeBox<T>>()->get();
        else return slot<T>();
    }
    template <typename T>
    const T* as() const {
        return const_cast<CompactNodeOf*>(this)->template as<T>();
    }
    friend bool operator==(const CompactNodeOf& a, const CompactNodeOf& b) {
        if (a.tag_ != b.tag_) return false;
        bool same = false;
        a.visit([&]<typename S>(const S& slot) { same = slot == *b.template slot<S>(); });
        return same;
    }

private:
    template <typename S, typename... Args>
    void construct(Args&&... args) {
        ::new (static_cast<void*>(store_)) S(std::forward<Args>(args)...);
        tag_ = static_cast<std::uint8_t>(slot_of<S>());
    }
    template <typename S>
    S* slot() {
        return std::launder(reinterpret_cast<S*>(store_));
    }
    template <typename S>
    const S* slot() const {
        return std::launder(reinterpret_cast<const S*>(store_));
    }
    // Calls f with the value as its slot type.
    template <typename F>
    void visit(F&& f) {
        visit_at(*this, f, std::index_sequence_for<Slots...>{});
    }
    template <typename F>
    void visit(F&& f) const {
        visit_at(*this, f, std::index_sequence_for<Slots...>{});
    }
    template <typename Self, typename F, std::size_t... I>
    static void visit_at(Self& self, F& f, std::index_sequence<I...>) {
        static_cast<void>(((self.tag_ == I && (f(*self.template slot<SlotAt<I>>()), true)) || ...));
    }
    void destroy() noexcept {
        visit([]<typename S>(S& slot) { slot.~S(); });
    }

    alignas(8) unsigned char store_[15];
    std::uint8_t tag_;
};

}  // namespace ovren
