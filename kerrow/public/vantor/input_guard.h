#ifndef VANTOR_INPUT_GUARD_H_INCLUDED
#define VANTOR_INPUT_GUARD_H_INCLUDED

// What the input archives check before Boost acts on the class information
// that the input holds.  Boost 1.74 trusts it: a class id indexes its class
// table unchecked, an object id makes a pointer alias whatever object had
// that id, and the object that a throwing load was building is never freed.
// Include <vantor/serialization.h> rather than this header.

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>

#include <string>
#include <vector>

namespace boost {
namespace serialization {
class extended_type_info;
}
namespace archive {
namespace detail {
class basic_iarchive;
class basic_iserializer;
class basic_pointer_iserializer;
}  // namespace detail
}  // namespace archive
}  // namespace boost

namespace vantor {
namespace archive {

// Input that contradicts itself or the classes of this program.  what()
// says what is wrong (Boost's own texts are a fixed phrase per code).
class invalid_input : public boost::archive::archive_exception {
 public:
  explicit invalid_input(const std::string& what);
  const char* what() const noexcept override;

 private:
  std::string what_;
};

}  // namespace archive

namespace detail {

typedef boost::archive::detail::basic_iarchive basic_iarchive;
typedef boost::archive::detail::basic_iserializer basic_iserializer;
typedef boost::archive::detail::basic_pointer_iserializer basic_pointer_iserializer;
typedef boost::serialization::extended_type_info extended_type_info;
typedef const basic_pointer_iserializer* (*pointer_finder)(const extended_type_info&);

// Mirrors the class and object tables that Boost builds while it reads, so
// that every class id, class name and object id is checked against them
// first.  A tracking flag needs no check of its own: it only decides whether
// object ids follow, and those are checked.  (Whether a writer tracks a class
// depends on what its program writes through pointers, so a reader cannot
// tell which flag that writer produced.)  The input archives call it from the members through
// which Boost registers classes and loads objects and pointers.
class input_guard {
 public:
  input_guard();

  // The first class that a pointer of this archive names must be this one.
  void expect_pointer_class(const extended_type_info& type);

  // The archive's members of the same names, which Boost's serializers call
  // through the archive's own type: each records or checks, then hands on to
  // Boost's basic_iarchive.  A pointer's object must be one that its declared
  // type can hold; the object that a throwing load was creating is freed
  // (unless a shared pointer's helper owns it already).
  void register_basic_serializer(basic_iarchive& ar, const basic_iserializer& serializer);
  void load_object(basic_iarchive& ar, void* t, const basic_iserializer& serializer);
  // finish, when given, reads what must follow the pointer before its object
  // has an owner (the XML end tag of the pointer's element).
  const basic_pointer_iserializer* load_pointer(basic_iarchive& ar, void*& t,
                                                const basic_pointer_iserializer* declared,
                                                pointer_finder finder,
                                                void (*finish)(basic_iarchive&) = nullptr);
  // The archive's get_helper.  Boost's shared pointer asks for its helper
  // right after reading its pointer, and from then on the helper owns the
  // object, even one still being read (a pointer inside it refers back to
  // it): a throwing load leaves that object to the helper.
  void helper_requested();

  // The class information as it is read, before Boost uses it.
  void check(boost::archive::class_id_type id);
  void check(const boost::archive::class_name_type& name);
  void check(boost::archive::object_id_type id);

 private:
  struct class_entry {
    const basic_iserializer* serializer;
  };
  struct object_entry {
    int class_id;
    bool through_pointer;
    bool shared;  // a shared pointer's helper owns it
  };
  struct pointer_entry {
    const extended_type_info* declared;  // null when abstract
    bool polymorphic;
    pointer_finder finder;
    int class_id;            // -1 until known (and for a null pointer)
    int object_id;           // the object it points to, -1 until known
    bool awaits_class_name;  // the class is new: its name follows
    bool creates;            // a new object follows (not a reference back)
    void* created;           // that object, once Boost loads its contents
  };

  int class_id_of(const extended_type_info& type) const;
  int add_class(const basic_iserializer& serializer);
  void begin_object(void* address, const basic_iserializer& serializer);
  void begin_pointer(const basic_pointer_iserializer* declared, pointer_finder finder);
  void check_pointer(const void* t) const;
  void abort_pointer();
  void resolve_pointer(pointer_entry& p, int class_id);
  std::string name_of(int class_id) const;
  [[noreturn]] static void refuse(const std::string& what);

  const extended_type_info* expected_;
  std::vector<class_entry> classes_;  // by class id, as Boost numbers them
  std::vector<object_entry> objects_;  // by object id
  std::vector<pointer_entry> pointers_;  // pointers being read, innermost last
  int reading_;  // the class whose class information is read next, or -1
  bool reading_pointer_;  // ... for a pointer (or else for a value)
  int pointed_;  // the object of the pointer read last, or -1
};

}  // namespace detail
}  // namespace vantor

#endif
