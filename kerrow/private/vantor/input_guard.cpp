/*
 * Checks the class ids, class names and object ids that a Boost input archive reads against those
 * read so far, and throws invalid_input naming the classes involved when one does not fit.
 * classes_ follows the archive's class table by id and objects_ follows its object table.
 * pointers_ holds one entry for each pointer load in progress, with nested loads stacked.
 * load_object and load_pointer open this state around the archive's own calls, and the check
 * overloads advance it; reading_ holds the class whose object id comes next.
 */
#include <vantor/input_guard.h>

#include <boost/archive/detail/basic_iarchive.hpp>
#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/serialization/extended_type_info.hpp>
#include <boost/serialization/throw_exception.hpp>
#include <boost/serialization/void_cast.hpp>

#include <cstdlib>
#include <cxxabi.h>

namespace vantor {
namespace archive {

// Reported to Boost as an input stream error, with its own message held in what_.
invalid_input::invalid_input(const std::string& what)
    : boost::archive::archive_exception(input_stream_error), what_(what) {}

const char* invalid_input::what() const noexcept { return what_.c_str(); }

}  // namespace archive

namespace detail {

namespace {

// The export key, or the C++ name of a class that has none.
std::string TypeName(const extended_type_info& type) {
  if (type.get_key()) return type.get_key();
  int status = 0;
  char* name = abi::__cxa_demangle(type.get_debug_info(), nullptr, nullptr, &status);
  const std::string result = status == 0 && name ? name : type.get_debug_info();
  std::free(name);
  return result;
}

}  // namespace

input_guard::input_guard()
    : expected_(nullptr), reading_(-1), reading_pointer_(false), pointed_(-1) {}

void input_guard::expect_pointer_class(const extended_type_info& type) { expected_ = &type; }

int input_guard::class_id_of(const extended_type_info& type) const {
  // Ids are positions in classes_, so the first match is the id; -1 means the class has not been
  // seen.
  for (size_t i = 0; i < classes_.size(); ++i)
    if (classes_[i].serializer->get_eti() == type) return static_cast<int>(i);
  return -1;
}

int input_guard::add_class(const basic_iserializer& serializer) {
  classes_.push_back(class_entry{&serializer});
  return static_cast<int>(classes_.size()) - 1;
}

std::string input_guard::name_of(int class_id) const {
  return "'" + TypeName(classes_[class_id].serializer->get_eti()) + "'";
}

void input_guard::refuse(const std::string& what) {
  boost::serialization::throw_exception(archive::invalid_input(what));
}

void input_guard::register_basic_serializer(basic_iarchive& ar,
                                            const basic_iserializer& serializer) {
  if (class_id_of(serializer.get_eti()) < 0) add_class(serializer);
  ar.register_basic_serializer(serializer);
}

void input_guard::load_object(basic_iarchive& ar, void* t, const basic_iserializer& serializer) {
  begin_object(t, serializer);
  ar.load_object(t, serializer);
}

const basic_pointer_iserializer* input_guard::load_pointer(basic_iarchive& ar, void*& t,
                                                           const basic_pointer_iserializer* declared,
                                                           pointer_finder finder,
                                                           void (*finish)(basic_iarchive&)) {
  // The entry is pushed before the archive reads, so the checks made during the read see this
  // pointer on top of the stack.
  begin_pointer(declared, finder);
  const basic_pointer_iserializer* loaded = nullptr;
  try {
    loaded = ar.load_pointer(t, declared, finder);
    // The type check runs only once the object exists, because void_upcast needs its address.
    check_pointer(t);
    if (finish) finish(ar);
  } catch (...) {
    // On any failure the entry is popped and a half-read object is freed, then the same exception
    // goes on.
    abort_pointer();
    throw;
  }
  // Keeps the object id so that a helper_requested call right after can mark that object shared;
  // it is -1 for a null pointer.
  pointed_ = pointers_.back().object_id;
  pointers_.pop_back();
  return loaded;
}

void input_guard::helper_requested() {
  if (pointed_ >= 0) objects_[pointed_].shared = true;
  pointed_ = -1;
}

void input_guard::begin_object(void* address, const basic_iserializer& serializer) {
  if (!pointers_.empty()) {
    pointer_entry& p = pointers_.back();
    // When a pointer that creates its object begins reading that object, the address is kept for
    // abort_pointer. reading_ is cleared so that no object id is accepted for it.
    if (p.class_id >= 0 && p.creates && !p.created &&
        classes_[p.class_id].serializer->get_eti() == serializer.get_eti()) {
      // The object that the pointer creates: its class information has been read.
      p.created = address;
      reading_ = -1;
      return;
    }
  }
  // Any other object gets its class registered if new, and an object id is expected next for a
  // non-pointer object.
  int id = class_id_of(serializer.get_eti());
  if (id < 0) id = add_class(serializer);
  reading_ = id;
  reading_pointer_ = false;
}

void input_guard::begin_pointer(const basic_pointer_iserializer* declared, pointer_finder finder) {
  pointer_entry p;
  p.declared = declared ? &declared->get_eti() : nullptr;
  // A missing declared serializer, or a polymorphic class, lets the archive name a class not yet
  // seen.
  p.polymorphic = !declared || declared->get_basic_serializer().is_polymorphic();
  p.finder = finder;
  p.class_id = -1;
  p.object_id = -1;
  p.awaits_class_name = false;
  p.creates = false;
  p.created = nullptr;
  pointers_.push_back(p);
  reading_ = -1;
}

void input_guard::resolve_pointer(pointer_entry& p, int class_id) {
  if (expected_) {
    const extended_type_info& expected = *expected_;
    expected_ = nullptr;
    if (!(classes_[class_id].serializer->get_eti() == expected))
      refuse("the input holds a " + name_of(class_id) + " where a '" + TypeName(expected) +
             "' is expected");
  }
  p.class_id = class_id;
  p.creates = true;  // unless its object id refers back to an object read before
  reading_ = class_id;
  reading_pointer_ = true;
}

void input_guard::check(boost::archive::class_id_type id) {
  if (pointers_.empty() || pointers_.back().class_id >= 0 || pointers_.back().awaits_class_name)
    refuse("a class id where no pointer is read");
  pointer_entry& p = pointers_.back();
  const int n = id;
  const int known = static_cast<int>(classes_.size());
  // A null pointer carries no class, so any pending expectation is dropped and the entry stays
  // unresolved.
  if (n == int(BOOST_SERIALIZATION_NULL_POINTER_TAG)) {
    expected_ = nullptr;
    return;
  }
  if (n >= 0 && n < known) {
    if (!classes_[n].serializer->get_bpis_ptr())
      refuse("class id " + std::to_string(n) + " names " + name_of(n) +
             ", which is never read through a pointer");
    resolve_pointer(p, n);
    return;
  }
  // Only the very next id may introduce a class, and only for a polymorphic pointer; with 3
  // classes known, id 3 waits for a name and id 4 is refused.
  if (n == known && p.polymorphic) {
    p.awaits_class_name = true;  // a new class: its name follows
    return;
  }
  refuse("class id " + std::to_string(n) + " names none of the " + std::to_string(known) +
         " classes read so far" + (p.polymorphic ? " nor the next new one" : ""));
}

void input_guard::check(const boost::archive::class_name_type& name) {
  if (pointers_.empty() || !pointers_.back().awaits_class_name)
    refuse("a class name where no new class of a pointer is read");
  pointer_entry& p = pointers_.back();
  const extended_type_info* type = extended_type_info::find(name);
  if (!type) return;  // Boost refuses it: unregistered class
  if (class_id_of(*type) >= 0)
    refuse("the class '" + TypeName(*type) + "' is named again under a new class id");
  // The finder gives the pointer serializer of the named class, and the class takes the next
  // position in classes_ as its id.
  const basic_pointer_iserializer* serializer = p.finder(*type);
  if (!serializer)
    refuse("the class '" + TypeName(*type) + "' cannot be read through a pointer");
  p.awaits_class_name = false;
  resolve_pointer(p, add_class(serializer->get_basic_serializer()));
}

void input_guard::check(boost::archive::object_id_type id) {
  // An object id must follow class information: begin_object or a resolved pointer sets reading_,
  // and each id uses it up.
  if (reading_ < 0) refuse("an object id where no class information is read");
  const unsigned int n = id;
  const size_t known = objects_.size();
  const int class_id = reading_;
  reading_ = -1;
  // Object ids count up from 0, and the next unused one makes a new object; with 5 objects read,
  // id 5 is new.
  if (n == known) {
    objects_.push_back(object_entry{class_id, reading_pointer_, false});
    if (reading_pointer_) pointers_.back().object_id = n;
    return;
  }
  if (n < known && reading_pointer_) {
    const object_entry& earlier = objects_[n];
    // A pointer may share only an object that an earlier pointer of the
    // same class created: that one lives on its own on the heap.
    if (!earlier.through_pointer || earlier.class_id != class_id)
      refuse("object id " + std::to_string(n) + " refers back to an object that a " +
             name_of(class_id) + " pointer cannot share");
    // A pointer that refers back reuses the earlier object, so it creates nothing and
    // abort_pointer has nothing to free.
    pointers_.back().creates = false;
    pointers_.back().object_id = n;
    return;
  }
  refuse("object id " + std::to_string(n) + " where the next new object, " +
         std::to_string(known) + ", must follow");
}

void input_guard::check_pointer(const void* t) const {
  const pointer_entry& p = pointers_.back();
  if (!t || p.class_id < 0 || !p.declared) return;
  const extended_type_info& loaded = classes_[p.class_id].serializer->get_eti();
  // void_upcast looks for a cast path from the loaded class to the declared one; finding none
  // means the declared pointer cannot hold the object.
  if (!boost::serialization::void_upcast(loaded, *p.declared, t))
    refuse("a " + name_of(p.class_id) + " cannot be held by a pointer to '" +
           TypeName(*p.declared) + "'");
}

void input_guard::abort_pointer() {
  const pointer_entry p = pointers_.back();
  pointers_.pop_back();
  // Boost leaves the object that it created to nobody, unless a shared
  // pointer inside it refers back to it: that pointer's helper owns it.
  if (p.created && !(p.object_id >= 0 && objects_[p.object_id].shared))
    classes_[p.class_id].serializer->get_eti().destroy(p.created);
}

}  // namespace detail
}  // namespace vantor
