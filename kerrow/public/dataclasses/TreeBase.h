#ifndef DATACLASSES_TREEBASE_H_INCLUDED
#define DATACLASSES_TREEBASE_H_INCLUDED

#include <dataclasses/VtFrameObject.h>

#include <vantor/serialization.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TreeBase {

// A forest: primaries (roots) in the order added, each node's children in the
// order appended.  Nodes are found by their key, Key(value) (T must convert
// explicitly to Key); keys are unique in the tree.  Iteration visits each
// primary and then its descendants, depth first (pre-order).
template <class T, class Key = T, class Hash = std::hash<Key> >
class Tree : public VtFrameObject {
 public:
  typedef T value_type;
  typedef Key key_type;

  Tree() = default;
  explicit Tree(const T& primary) { insert(primary); }

  // Adds value as the last primary.  A key already in the tree is an error.
  void insert(const T& value) { primaries_.push_back(add(value, boost::none)); }
  // Adds child as the last child of the node with key parent, which must exist.
  void append_child(const Key& parent, const T& child) {
    auto it = nodes_.find(parent);
    if (it == nodes_.end())
      throw std::invalid_argument("TreeBase::Tree::append_child: the parent is not in the tree");
    const Key key = add(child, parent);
    nodes_.at(parent).children.push_back(key);
  }

  std::vector<T> get_primaries() const { return values(primaries_); }
  std::vector<T> children(const Key& key) const { return values(node(key).children); }
  // The parent's value, or nothing for a primary.
  boost::optional<T> parent(const Key& key) const {
    const Node& n = node(key);
    if (!n.parent) return boost::none;
    return node(*n.parent).value;
  }
  // The value under key, or null when the tree has none.
  const T* find(const Key& key) const {
    auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : &it->second.value;
  }
  const T& at(const Key& key) const { return node(key).value; }
  bool contains(const Key& key) const { return nodes_.count(key) != 0; }
  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  void clear() {
    nodes_.clear();
    primaries_.clear();
  }

  class const_iterator {
   public:
    typedef std::forward_iterator_tag iterator_category;
    typedef T value_type;
    typedef std::ptrdiff_t difference_type;
    typedef const T* pointer;
    typedef const T& reference;

    const_iterator() : tree_(nullptr) {}
    reference operator*() const { return tree_->at(pending_.back()); }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      const Key current = pending_.back();
      pending_.pop_back();
      push_reversed(tree_->node(current).children);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& o) const { return pending_ == o.pending_; }
    bool operator!=(const const_iterator& o) const { return !(*this == o); }

   private:
    friend class Tree;
    explicit const_iterator(const Tree* tree) : tree_(tree) { push_reversed(tree->primaries_); }
    void push_reversed(const std::vector<Key>& keys) {
      pending_.insert(pending_.end(), keys.rbegin(), keys.rend());
    }
    const Tree* tree_;
    std::vector<Key> pending_;  // the next node at the back
  };
  const_iterator begin() const { return const_iterator(this); }
  const_iterator end() const { return const_iterator(); }

  // Same primaries and the same structure of equal values.
  bool operator==(const Tree& o) const {
    return size() == o.size() && flatten() == o.flatten();
  }
  bool operator!=(const Tree& o) const { return !(*this == o); }

  // The base part "VtFrameObject", a "count", then each node in pre-order as
  // its "value" and the pre-order index of its "parent" (-1 for a primary).
  template <class Archive>
  void save(Archive& ar, unsigned int) const {
    ar << vantor::serialization::make_nvp(
              "VtFrameObject", vantor::serialization::base_object<VtFrameObject>(*this));
    const std::vector<std::pair<T, int32_t> > nodes = flatten();
    const uint32_t count = vantor::detail::checked_count(nodes.size());
    ar << vantor::serialization::make_nvp("count", count);
    for (const std::pair<T, int32_t>& n : nodes) {
      ar << vantor::serialization::make_nvp("value", n.first);
      ar << vantor::serialization::make_nvp("parent", n.second);
    }
  }
  template <class Archive>
  void load(Archive& ar, unsigned int version) {
    vantor::check_class_version(version, 0, "TreeBase::Tree");
    ar >> vantor::serialization::make_nvp(
              "VtFrameObject", vantor::serialization::base_object<VtFrameObject>(*this));
    clear();
    uint32_t count = 0;
    ar >> vantor::serialization::make_nvp("count", count);
    vantor::detail::check_count(ar, count);
    std::vector<Key> keys;  // by pre-order index; grows only as nodes arrive
    for (uint32_t i = 0; i < count; ++i) {
      T value;
      int32_t parent = -1;
      ar >> vantor::serialization::make_nvp("value", value);
      ar >> vantor::serialization::make_nvp("parent", parent);
      // A parent comes before its children; anything else, or a repeated
      // key, is damage.
      if (parent < -1 || parent >= int32_t(keys.size()) || contains(Key(value)))
        boost::serialization::throw_exception(boost::archive::archive_exception(
            boost::archive::archive_exception::input_stream_error));
      if (parent < 0)
        insert(value);
      else
        append_child(keys[parent], value);
      keys.push_back(Key(value));
    }
  }
  VT_SERIALIZATION_SPLIT_MEMBER()

 private:
  struct Node {
    T value;
    boost::optional<Key> parent;
    std::vector<Key> children;
  };

  Key add(const T& value, const boost::optional<Key>& parent) {
    const Key key(value);
    if (!nodes_.emplace(key, Node{value, parent, {}}).second)
      throw std::invalid_argument("TreeBase::Tree: the key is already in the tree");
    return key;
  }
  const Node& node(const Key& key) const {
    auto it = nodes_.find(key);
    if (it == nodes_.end()) throw std::out_of_range("TreeBase::Tree: the key is not in the tree");
    return it->second;
  }
  std::vector<T> values(const std::vector<Key>& keys) const {
    std::vector<T> result;
    result.reserve(keys.size());
    for (const Key& k : keys) result.push_back(node(k).value);
    return result;
  }
  // Each node in pre-order with the pre-order index of its parent.
  std::vector<std::pair<T, int32_t> > flatten() const {
    std::vector<std::pair<T, int32_t> > result;
    std::unordered_map<Key, int32_t, Hash> index;
    for (const_iterator it = begin(); it != end(); ++it) {
      const Node& n = node(Key(*it));
      const int32_t parent = n.parent ? index.at(*n.parent) : -1;
      index.emplace(Key(*it), int32_t(result.size()));
      result.emplace_back(*it, parent);
    }
    return result;
  }

  std::unordered_map<Key, Node, Hash> nodes_;
  std::vector<Key> primaries_;
};

}  // namespace TreeBase

#endif
