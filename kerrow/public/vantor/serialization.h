#ifndef VANTOR_SERIALIZATION_H_INCLUDED
#define VANTOR_SERIALIZATION_H_INCLUDED

// vantor: the framework's serialization, Boost.Serialization behind our own
// archives and macros.  Include this one header.
//
// Archives (namespace vantor::archive):
//   portable_binary_oarchive oa(ostream_or_streambuf);  oa << obj;
//   portable_binary_iarchive ia(istream_or_streambuf);  ia >> obj;
//   xml_oarchive / xml_iarchive: XML, each value wrapped in an nvp:
//     oa << vantor::serialization::make_nvp("obj", obj);
//   Reading from a memory buffer (std::istringstream, ...) or a file lets the
//   input archives refuse counts that the input cannot hold before they
//   allocate anything.  Failures are Boost's boost::archive::archive_exception.
//
// A serializable class, header:
//   class VtThing {
//    public:
//     template <class Archive> void serialize(Archive& ar, unsigned int version);
//   };
//   VT_CLASS_VERSION(VtThing, 1)           // stored with the class; 0 if absent
//   VT_CLASS_EXPORT_KEY(VtThing)           // frame objects: the key "VtThing"
//   VT_POINTER_TYPEDEFS(VtThing);          // VtThingPtr, VtThingConstPtr
// source (the instantiations are the slow part of a build: keep them in few
// translation units):
//   template <class Archive>
//   void VtThing::serialize(Archive& ar, unsigned int version) {
//     // The input archives pass the stored version unchanged: refuse newer
//     // data here (vantor::check_class_version, or a fatal log message).
//     ar & vantor::serialization::make_nvp("VtFrameObject",
//              vantor::serialization::base_object<VtFrameObject>(*this));
//     ar & vantor::serialization::make_nvp("field", field_);
//   }
//   VT_SERIALIZABLE(VtThing)               // serialize for the four archives
//   VT_CLASS_EXPORT_IMPLEMENT(VtThing)     // once per exported class
//   VT_FRAMEOBJECT_CAST(VtThing)           // frame objects (VtFrameObject.h)
// A class with separate save and load: VT_SERIALIZATION_SPLIT_MEMBER() in the
// class, const save and non-const load member templates, and
// VT_SPLIT_SERIALIZABLE(VtThing) in the source.
// Macro arguments are plain names: give a template instance a typedef
// (VT_CLASS_EXPORT_KEY(VtMCPESeriesMap) exports under "VtMCPESeriesMap").
//
// A value type whose stored form is a fixed list of numbers may declare
// VT_FIXED_LAYOUT(VtThing) in its header and VT_FIXED_LAYOUT_SERIALIZABLE
// in its source: its vectors then read and write in bulk
// (<vantor/fixed_layout.h>).
// std::vector, std::map, std::pair and std::string serialize as
// <vantor/collections.h> describes; do not include Boost's own vector.hpp,
// map.hpp or utility.hpp.  boost::shared_ptr serializes, also through a
// pointer to an exported class's base.  AsXML(obj) gives an object's XML.

#include <vantor/AsXML.h>
#include <vantor/class_version.h>
#include <vantor/collections.h>
#include <vantor/fixed_layout.h>
#include <vantor/portable_binary_archive.h>
#include <vantor/xml_archive.h>

#include <boost/preprocessor/cat.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/serialization/void_cast.hpp>
#include <boost/shared_ptr.hpp>

namespace vantor {
namespace serialization = ::boost::serialization;
}

// The export key (the name an archive stores for an object written through
// a pointer to its base) of T; in the header, so that every translation unit
// that serializes T sees it.
#define VT_CLASS_EXPORT_KEY2(T, K) BOOST_CLASS_EXPORT_KEY2(T, K)
#define VT_CLASS_EXPORT_KEY(T) BOOST_CLASS_EXPORT_KEY2(T, #T)
// Registers T under its key and instantiates its pointer serializers for the
// four archives; once, in a source that includes this header.
#define VT_CLASS_EXPORT_IMPLEMENT(T) BOOST_CLASS_EXPORT_IMPLEMENT(T)

// Registers the cast between Derived and its polymorphic Base (Boost's
// void_caster_primitive), which reading through a Base pointer needs.
#define VT_REGISTER_CAST(Derived, Base)                                        \
  namespace {                                                                  \
  const ::boost::serialization::void_cast_detail::void_caster&                \
      BOOST_PP_CAT(vt_cast_registration_, __COUNTER__) =                       \
          ::boost::serialization::void_cast_register<Derived, Base>(           \
              static_cast<const Derived*>(nullptr), static_cast<const Base*>(nullptr)); \
  }

// Instantiates T::serialize (or T::save and T::load) for the four archives.
#define VT_SERIALIZABLE(T)                                                         \
  template void T::serialize(::vantor::archive::portable_binary_oarchive&, unsigned int); \
  template void T::serialize(::vantor::archive::portable_binary_iarchive&, unsigned int); \
  template void T::serialize(::vantor::archive::xml_oarchive&, unsigned int);              \
  template void T::serialize(::vantor::archive::xml_iarchive&, unsigned int);
// A class of fixed layout (<vantor/fixed_layout.h>): also for the writer and
// the reader of the bare form.
#define VT_FIXED_LAYOUT_SERIALIZABLE(T)                                                     \
  VT_SERIALIZABLE(T)                                                                         \
  template void T::serialize(::vantor::detail::fixed_layout_writer&, unsigned int); \
  template void T::serialize(::vantor::detail::fixed_layout_reader&, unsigned int);
#define VT_SPLIT_SERIALIZABLE(T)                                                          \
  template void T::save(::vantor::archive::portable_binary_oarchive&, unsigned int) const; \
  template void T::load(::vantor::archive::portable_binary_iarchive&, unsigned int);       \
  template void T::save(::vantor::archive::xml_oarchive&, unsigned int) const;              \
  template void T::load(::vantor::archive::xml_iarchive&, unsigned int);

// Inside a class with separate save and load member templates.
#define VT_SERIALIZATION_SPLIT_MEMBER() BOOST_SERIALIZATION_SPLIT_MEMBER()

// A value type that lives inside collections: untracked, so that an archive
// stores each element as its fields alone, with no object id in front.
// Boost refuses shared pointers to untracked types, since reading could not
// restore shared ownership; writing one (AsXML of a shared pointer) is sound,
// so this adds Boost's own form of that, for writing only.  At namespace scope.
#define VT_CLASS_UNTRACKED_VALUE(T)                                                  \
  BOOST_CLASS_TRACKING(T, ::boost::serialization::track_never)                       \
  namespace boost {                                                                  \
  namespace serialization {                                                          \
  template <class Archive>                                                           \
  void serialize(Archive& ar, ::boost::shared_ptr<T>& pointer, const unsigned int) {   \
    static_assert(Archive::is_saving::value,                                         \
                  "a shared pointer to an untracked value is written, never read");  \
    const T* raw = pointer.get();                                                    \
    ar << make_nvp("px", raw);                                                       \
  }                                                                                  \
  }                                                                                  \
  }

#define VT_POINTER_TYPEDEFS(T)                 \
  typedef ::boost::shared_ptr<T> T##Ptr;       \
  typedef ::boost::shared_ptr<const T> T##ConstPtr

#endif
