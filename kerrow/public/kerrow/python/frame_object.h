#ifndef KERROW_PYTHON_FRAME_OBJECT_H_INCLUDED
#define KERROW_PYTHON_FRAME_OBJECT_H_INCLUDED

// Pointer conversions of a frame-object class defined in Python with
// bases<VtFrameObject>:
//
//   class_<VtMCPESeriesMap, bases<VtFrameObject>, boost::shared_ptr<VtMCPESeriesMap> >(...);
//   register_frame_object_conversions<VtMCPESeriesMap>();
//
// registers the implicit conversions of boost::shared_ptr<T> to
// boost::shared_ptr<VtFrameObject>, boost::shared_ptr<const T> and
// boost::shared_ptr<const VtFrameObject>, so that an object built in Python
// can be handed to VtFrame.Put and to any C++ function taking one of them.
// The Python class of VtFrameObject must be registered (import kerrow).

#include <dataclasses/VtFrameObject.h>

#include <boost/python.hpp>
#include <boost/shared_ptr.hpp>

template <class T>
void register_frame_object_conversions() {
  namespace bp = boost::python;
  bp::implicitly_convertible<boost::shared_ptr<T>, boost::shared_ptr<VtFrameObject> >();
  bp::implicitly_convertible<boost::shared_ptr<T>, boost::shared_ptr<const T> >();
  bp::implicitly_convertible<boost::shared_ptr<T>, boost::shared_ptr<const VtFrameObject> >();
}

#endif
