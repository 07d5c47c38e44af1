#ifndef DATACLASSES_VTVECTOR_H_INCLUDED
#define DATACLASSES_VTVECTOR_H_INCLUDED

#include <dataclasses/VtFrameObject.h>

#include <vector>

// A frame object that is a vector.
template <class T>
class VtVector : public VtFrameObject, public std::vector<T> {
 public:
  typedef std::vector<T> vector_type;
  VtVector() = default;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

#endif
