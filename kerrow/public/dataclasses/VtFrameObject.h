#ifndef DATACLASSES_VTFRAMEOBJECT_H_INCLUDED
#define DATACLASSES_VTFRAMEOBJECT_H_INCLUDED

#include <boost/shared_ptr.hpp>

// Base of everything that a frame holds.
class VtFrameObject {
 public:
  virtual ~VtFrameObject();

  template <class Archive>
  void serialize(Archive&, unsigned int) {}
};

typedef boost::shared_ptr<VtFrameObject> VtFrameObjectPtr;
typedef boost::shared_ptr<const VtFrameObject> VtFrameObjectConstPtr;

#endif
