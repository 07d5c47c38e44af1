#ifndef VANTOR_ASXML_H_INCLUDED
#define VANTOR_ASXML_H_INCLUDED

#include <vantor/xml_archive.h>

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include <sstream>
#include <string>

// The XML text of an object: an xml_oarchive whose root element "obj" holds
// it.  A boost::shared_ptr (plain or to const) is written as the pointer
// together with the object behind it; a pointer to a base class needs the
// object's class exported.
template <class T>
std::string AsXML(const T& object) {
  std::ostringstream out;
  {
    vantor::archive::xml_oarchive oa(out);
    oa << boost::serialization::make_nvp("obj", object);
  }  // the archive closes its root elements when it goes
  return out.str();
}

#endif
