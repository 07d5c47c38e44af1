/*
 * Wraps std::vector as a frame object, so a sequence can be put in a frame and serialized through
 * a VtFrameObject pointer. It also inherits every std::vector constructor.
 */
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
  using std::vector<T>::vector;
  // Copies the elements of a plain vector. It is explicit, so this conversion never happens
  // silently.
  explicit VtVector(const vector_type& v) : vector_type(v) {}

  // The base part "VtFrameObject", then the vector "vector".
  template <class Archive>
  void serialize(Archive& ar, unsigned int version) {
    vantor::check_class_version(version, 0, "VtVector");
    ar & vantor::serialization::make_nvp(
             "VtFrameObject", vantor::serialization::base_object<VtFrameObject>(*this));
    ar & vantor::serialization::make_nvp("vector",
                                         vantor::serialization::base_object<vector_type>(*this));
  }
};

#endif
