#ifndef VANTOR_CLASS_VERSION_H_INCLUDED
#define VANTOR_CLASS_VERSION_H_INCLUDED

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/throw_exception.hpp>
#include <boost/serialization/version.hpp>

// The class version that an archive stores with a class (0 when not set).
// T must be a plain name (use a typedef for a template).
#define VT_CLASS_VERSION(T, N) BOOST_CLASS_VERSION(T, N)

namespace vantor {

// The input archives hand the stored class version to serialize unchanged,
// so each serialize refuses data newer than itself.  This is the refusal of
// the framework's own classes: Boost's archive_exception
// unsupported_class_version naming the class.
inline void check_class_version(unsigned int stored, unsigned int running,
                                const char* class_name) {
  if (stored > running)
    boost::serialization::throw_exception(boost::archive::archive_exception(
        boost::archive::archive_exception::unsupported_class_version, class_name));
}

}  // namespace vantor

#endif
