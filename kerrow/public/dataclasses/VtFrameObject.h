#ifndef DATACLASSES_VTFRAMEOBJECT_H_INCLUDED
#define DATACLASSES_VTFRAMEOBJECT_H_INCLUDED

#include <vantor/serialization.h>

#include <boost/shared_ptr.hpp>

// Base of everything that a frame holds.
class VtFrameObject {
 public:
  virtual ~VtFrameObject();

  template <class Archive>
  void serialize(Archive&, unsigned int version) {
    vantor::check_class_version(version, 0, "VtFrameObject");
  }
};

// Exported so that its pointer serializers always exist: whether an archive
// tracks the base part of a frame object then does not depend on which
// libraries happen to be loaded.
VT_CLASS_EXPORT_KEY(VtFrameObject)

typedef boost::shared_ptr<VtFrameObject> VtFrameObjectPtr;
typedef boost::shared_ptr<const VtFrameObject> VtFrameObjectConstPtr;

// Registers the cast between the frame object T and VtFrameObject, which
// reading T through a VtFrameObject pointer needs; in the source that
// exports T.
#define VT_FRAMEOBJECT_CAST(T) VT_REGISTER_CAST(T, VtFrameObject)

#endif
