#ifndef KERROW_PYTHONERROR_H_INCLUDED
#define KERROW_PYTHONERROR_H_INCLUDED

#include <Python.h>
#include <string>

namespace kerrow {
namespace detail {

// The text of the pending Python error, which it clears.
std::string TakePythonError();

// Holds a pending Python error aside while more Python code runs (which would
// otherwise fail on it), and makes it pending again when it goes, as it was.
class SavedPythonError {
 public:
  SavedPythonError() { Keep(); }
  ~SavedPythonError();
  SavedPythonError(const SavedPythonError&) = delete;
  SavedPythonError& operator=(const SavedPythonError&) = delete;

  // Takes the pending error, if there is one and none is held yet.
  void Keep();

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

}  // namespace detail
}  // namespace kerrow

#endif
