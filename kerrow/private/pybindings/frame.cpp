// OMKey, ModuleKey, VtFrameObject and VtFrame for Python.

#include "bindings.h"

#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <dataclasses/VtFrameObject.h>
#include <kerrow/VtFrame.h>
#include <kerrow/python/copy_suite.h>
#include <kerrow/python/detail.h>
#include <kerrow/python/setattr_with_dynamism_disabled.h>

#include <boost/python.hpp>

#include <string>

namespace bp = boost::python;
using kerrow::python::detail::raise;
using kerrow::python::detail::repr_of;
using kerrow::python::detail::text;

namespace kerrow {
namespace pybindings {

// Each frame is appended in turn, so the list keeps the vector's order; an empty vector gives an
// empty list.
bp::list frame_list(const std::vector<VtFramePtr>& frames) {
  bp::list result;
  for (const VtFramePtr& frame : frames) result.append(frame);
  return result;
}

bp::object frame_key(const std::string& key) {
  return bp::object(
      bp::handle<>(PyUnicode_DecodeUTF8(key.data(), key.size(), "surrogateescape")));
}

}  // namespace pybindings
}  // namespace kerrow

namespace {

// Keys pickle as their numbers.
struct omkey_pickle : bp::pickle_suite {
  // The tuple matches the (string, om, pmt) constructor, so unpickling rebuilds a key with the
  // same three numbers; pmt goes out as a plain unsigned number.
  static bp::tuple getinitargs(const OMKey& k) {
    return bp::make_tuple(k.GetString(), k.GetOM(), static_cast<unsigned>(k.GetPMT()));
  }
};
struct modulekey_pickle : bp::pickle_suite {
  static bp::tuple getinitargs(const ModuleKey& k) { return bp::make_tuple(k.GetString(), k.GetOM()); }
};

// Hashes the same tuple that pickling uses, so two keys with the same three numbers hash alike.
long omkey_hash(const OMKey& k) {
  return bp::extract<long>(bp::object(omkey_pickle::getinitargs(k)).attr("__hash__")());
}
long modulekey_hash(const ModuleKey& k) {
  return bp::extract<long>(bp::object(modulekey_pickle::getinitargs(k)).attr("__hash__")());
}
unsigned omkey_pmt(const OMKey& k) { return k.GetPMT(); }
void omkey_set_pmt(OMKey& k, uint8_t pmt) { k.SetPMT(pmt); }

// Ordering operators, all from <; another type is NotImplemented, so ==
// gives False.
template <class Key>
bool key_gt(const Key& a, const Key& b) { return b < a; }
// With a < b true, key_le gives true and key_ge gives false; when neither is less than the other,
// both give true.
template <class Key>
bool key_le(const Key& a, const Key& b) { return !(b < a); }
template <class Key>
bool key_ge(const Key& a, const Key& b) { return !(a < b); }

template <class Key>
void define_ordering(bp::class_<Key, boost::shared_ptr<Key> >& cl) {
  // ==, != and < come from the key's own operators; the other three are built from < alone, so <
  // alone decides order.
  cl.def(bp::self == bp::self)
      .def(bp::self != bp::self)
      .def(bp::self < bp::self)
      .def("__gt__", &key_gt<Key>)
      .def("__le__", &key_le<Key>)
      .def("__ge__", &key_ge<Key>);
}

// --- frames ---

// A frame key from Python: a str, whose bytes that are not UTF-8 stand
// escaped as lone surrogates (as keys() gives them, and as os.listdir gives
// file names), or bytes.  A key read from a file may hold any byte, and each
// key listed must find its own object again.
struct FrameKey {
  // The key's raw bytes as the frame stores them, whatever form the key had in Python.
  std::string bytes;
};

// Constructing one registers a from-Python converter, so every bound function that takes a
// FrameKey accepts a str or bytes; it must run before any such function is called.
struct frame_key_from_python {
  frame_key_from_python() {
    bp::converter::registry::push_back(&convertible, &construct, bp::type_id<FrameKey>(),
                                       &python_type);
  }
  // Only str and bytes pass; anything else leaves the call unmatched, which Boost.Python reports
  // as an ArgumentError.
  static void* convertible(PyObject* o) {
    return PyUnicode_Check(o) || PyBytes_Check(o) ? o : nullptr;
  }
  // A str goes back to UTF-8 with surrogateescape, undoing frame_key, so each key that keys()
  // lists finds its object again; bytes are taken as they stand, with a new reference held by the
  // handle.
  static void construct(PyObject* o, bp::converter::rvalue_from_python_stage1_data* data) {
    bp::handle<> bytes(PyUnicode_Check(o) ? PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape")
                                          : bp::incref(o));
    void* storage =
        reinterpret_cast<bp::converter::rvalue_from_python_storage<FrameKey>*>(data)->storage.bytes;
    // The key is built in the storage that Boost.Python supplies, and pointing convertible at it
    // marks the value as constructed there.
    new (storage)
        FrameKey{std::string(PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()))};
    data->convertible = storage;
  }
  // Signatures in docstrings show the argument as str.
  static const PyTypeObject* python_type() { return &PyUnicode_Type; }
};

// The KeyError carries the key as keys() shows it, so the message matches what Python code listed.
[[noreturn]] void raise_key_error(const FrameKey& key) {
  PyErr_SetObject(PyExc_KeyError, kerrow::pybindings::frame_key(key.bytes).ptr());
  bp::throw_error_already_set();
  throw 0;  // not reached
}

// "Q" gives the stop 'Q'; "DAQ" or an empty string raises ValueError, because names are not taken
// here.
VtFrame::Stream stream_from_text(const std::string& id) {
  if (id.size() != 1)
    raise(PyExc_ValueError, "a stop is named by one character, not '" + id + "'");
  return VtFrame::Stream(id[0]);
}
// Bound as Stream.__init__ through make_constructor, which needs the new value behind a pointer.
boost::shared_ptr<VtFrame::Stream> make_stream(const std::string& id) {
  return boost::shared_ptr<VtFrame::Stream>(new VtFrame::Stream(stream_from_text(id)));
}
// A stop read from a file may be any byte: shown escaped where it is not text.
bp::object stream_id(const VtFrame::Stream& s) { return text(std::string(1, s.id())); }
bp::object stream_str(const VtFrame::Stream& s) { return text(s.str()); }
// A stop whose name has more than one character shows as VtFrame.<name>, in the style of the
// attributes set on VtFrame; any other shows as the constructor call with its character.
bp::object stream_repr(const VtFrame::Stream& s) {
  const std::string name = s.str();
  if (name.size() > 1) return text("VtFrame." + name);
  return text("VtFrame.Stream('" + name + "')");
}
// The id is read as unsigned char, so every stop hashes to 0 to 255 and none to a negative number.
long stream_hash(const VtFrame::Stream& s) { return static_cast<unsigned char>(s.id()); }

// Lets VtFrame('Q') take a character where the other constructor takes a Stream.
VtFramePtr make_frame_from_text(const std::string& id) {
  return VtFramePtr(new VtFrame(stream_from_text(id)));
}

// The object as its own (most derived) registered Python class.
bp::object frame_object(VtFrameObjectConstPtr object) {
  return bp::object(boost::const_pointer_cast<VtFrameObject>(object));
}

// Get returns null both for an absent key and for an object that cannot be read. Has tells the two
// apart: an absent key raises KeyError with the key, a present but unreadable one a KeyError that
// says why.
bp::object frame_getitem(const VtFrame& frame, const FrameKey& key) {
  VtFrameObjectConstPtr object = frame.Get(key.bytes);
  if (!object) {
    if (frame.Has(key.bytes))
      raise(PyExc_KeyError, "the object under '" + key.bytes + "' cannot be read");
    raise_key_error(key);
  }
  return frame_object(object);
}

// Unlike frame[key], an absent key and an unreadable object both give None here.
bp::object frame_get(const VtFrame& frame, const FrameKey& key) {
  VtFrameObjectConstPtr object = frame.Get(key.bytes);
  return object ? frame_object(object) : bp::object();
}

void frame_put(VtFrame& frame, const FrameKey& key, VtFrameObjectConstPtr object) {
  frame.Put(key.bytes, object);
}

bool frame_has(const VtFrame& frame, const FrameKey& key) { return frame.Has(key.bytes); }

// Deletes as asked; frame_delitem below checks first, so that del frame[key] raises KeyError as a
// dict does.
void frame_delete(VtFrame& frame, const FrameKey& key) { frame.Delete(key.bytes); }

void frame_delitem(VtFrame& frame, const FrameKey& key) {
  if (!frame.Has(key.bytes)) raise_key_error(key);
  frame.Delete(key.bytes);
}

bool frame_is_foreign(const VtFrame& frame, const FrameKey& key) {
  return frame.IsForeign(key.bytes);
}

// Each key passes through frame_key, so keys that are not UTF-8 still come out as str.
bp::list frame_keys(const VtFrame& frame) {
  bp::list result;
  for (const std::string& key : frame.keys()) result.append(kerrow::pybindings::frame_key(key));
  return result;
}

// Iterates over a fresh list of keys, so putting or deleting objects during the loop does not
// disturb it.
bp::object frame_iter(const VtFrame& frame) { return frame_keys(frame).attr("__iter__")(); }

// Checked first, so that an unknown key raises KeyError instead of being passed on to GetStop.
VtFrame::Stream frame_stop_of(const VtFrame& frame, const FrameKey& key) {
  if (!frame.Has(key.bytes)) raise_key_error(key);
  return frame.GetStop(key.bytes);
}

// A key that is not UTF-8 shows as the bytes it is (b'a\xff'), so that it
// cannot be mistaken for a key of those characters ('a\xff').
std::string shown_key(const std::string& key) {
  // A strict decode (no error handler) tells whether the key is valid UTF-8; a failure leaves a
  // UnicodeDecodeError set, which PyErr_Clear drops before more Python calls are made.
  bp::handle<> utf8(bp::allow_null(PyUnicode_DecodeUTF8(key.data(), key.size(), nullptr)));
  if (utf8) return "'" + key + "'";
  PyErr_Clear();
  return repr_of(bp::object(bp::handle<>(PyBytes_FromStringAndSize(key.data(), key.size()))));
}

// One line per key: the key, in brackets the stop its object came from, and the object's Python
// class name, or ? when the object cannot be read.
bp::object frame_str(const VtFrame& frame) {
  std::string text = "[ VtFrame (" + frame.GetStop().str() + "):\n";
  for (const std::string& key : frame.keys()) {
    VtFrameObjectConstPtr object = frame.Get(key);
    std::string type = object ? bp::extract<std::string>(frame_object(object).attr(
                                    "__class__").attr("__name__"))()
                              : std::string("?");
    text += "  " + shown_key(key) + " [" + frame.GetStop(key).str() + "] => " + type + "\n";
  }
  return kerrow::python::detail::text(text + "]");
}

}  // namespace

namespace kerrow {
namespace pybindings {

void register_keys_and_frame() {
  bp::class_<OMKey, boost::shared_ptr<OMKey> > omkey(
      "OMKey", "One PMT: the string and OM numbers of its module, and its number within it.",
      bp::init<>());
  // pmt defaults to 0, so OMKey(1, 2) is PMT 0 of module (1, 2).
  omkey
      .def(bp::init<int32_t, uint32_t, bp::optional<uint8_t> >(
          (bp::arg("string"), bp::arg("om"), bp::arg("pmt") = 0)))
      .def(copy_suite<OMKey>())
      .def_pickle(omkey_pickle())
      .add_property("string", &OMKey::GetString, &OMKey::SetString,
                    "The module's string number (signed 32-bit).")
      .add_property("om", &OMKey::GetOM, &OMKey::SetOM,
                    "The module's number on its string (unsigned 32-bit).")
      .add_property("pmt", &omkey_pmt, &omkey_set_pmt,
                    "The PMT's number within its module, 0 to 255.")
      .def("GetString", &OMKey::GetString)
      .def("SetString", &OMKey::SetString, bp::arg("string"))
      .def("GetOM", &OMKey::GetOM)
      .def("SetOM", &OMKey::SetOM, bp::arg("om"))
      .def("GetPMT", &omkey_pmt)
      .def("SetPMT", &omkey_set_pmt, bp::arg("pmt"))
      .def("__str__", &OMKey::str)
      .def("__repr__", &OMKey::str)
      .def("__hash__", &omkey_hash);
  define_ordering(omkey);
  omkey.def("__setattr__", &setattr_with_dynamism_disabled);

  bp::class_<ModuleKey, boost::shared_ptr<ModuleKey> > modulekey(
      "ModuleKey", "One module: its string and OM numbers.", bp::init<>());
  modulekey
      .def(bp::init<int32_t, uint32_t>((bp::arg("string"), bp::arg("om"))))
      .def(copy_suite<ModuleKey>())
      .def_pickle(modulekey_pickle())
      .add_property("string", &ModuleKey::GetString, &ModuleKey::SetString,
                    "The string number (signed 32-bit).")
      .add_property("om", &ModuleKey::GetOM, &ModuleKey::SetOM,
                    "The module's number on its string (unsigned 32-bit).")
      .def("GetString", &ModuleKey::GetString)
      .def("SetString", &ModuleKey::SetString, bp::arg("string"))
      .def("GetOM", &ModuleKey::GetOM)
      .def("SetOM", &ModuleKey::SetOM, bp::arg("om"))
      .def("__str__", &ModuleKey::str)
      .def("__repr__", &ModuleKey::str)
      .def("__hash__", &modulekey_hash);
  define_ordering(modulekey);
  modulekey.def("__setattr__", &setattr_with_dynamism_disabled);

  // The base of every frame object; other extensions name it as a base.
  bp::class_<VtFrameObject, VtFrameObjectPtr, boost::noncopyable>(
      "VtFrameObject", "The base of everything that a frame holds.", bp::no_init);
  // A Python frame object is held as the non-const pointer; this lets it pass where a const
  // pointer is taken, as in Put.
  bp::implicitly_convertible<VtFrameObjectPtr, VtFrameObjectConstPtr>();

  frame_key_from_python();
  bp::class_<VtFrame, VtFramePtr> frame(
      "VtFrame",
      "The objects of one stop of the data stream, by key: VtFrame(VtFrame.DAQ).",
      bp::init<bp::optional<VtFrame::Stream> >(bp::arg("stop")));
  {
    // While inside is alive, new classes and attributes land on VtFrame, giving VtFrame.Stream and
    // VtFrame.DAQ; the previous scope returns when the block ends.
    bp::scope inside(frame);
    bp::class_<VtFrame::Stream>("Stream", "A stop of the data stream, named by one character.",
                                bp::init<>())
        .def("__init__", bp::make_constructor(&make_stream, bp::default_call_policies(),
                                              bp::arg("id")))
        .add_property("id", &stream_id, "The stop's character: 'Q' for DAQ, 'G' for Geometry ...")
        .def("__str__", &stream_str)
        .def("__repr__", &stream_repr)
        .def("__hash__", &stream_hash)
        .def(bp::self == bp::self)
        .def(bp::self != bp::self)
        .def(bp::self < bp::self);
    bp::scope().attr("None") = VtFrame::None;
    bp::scope().attr("DAQ") = VtFrame::DAQ;
    bp::scope().attr("Physics") = VtFrame::Physics;
    bp::scope().attr("Geometry") = VtFrame::Geometry;
    bp::scope().attr("Calibration") = VtFrame::Calibration;
    bp::scope().attr("DetectorStatus") = VtFrame::DetectorStatus;
    bp::scope().attr("Simulation") = VtFrame::Simulation;
    bp::scope().attr("TrayInfo") = VtFrame::TrayInfo;
  }
  // VtFrame::GetStop has a second overload taking a key, so the bare name is ambiguous; this
  // pointer picks the one without arguments.
  VtFrame::Stream (VtFrame::*get_stop)() const = &VtFrame::GetStop;
  // VtFrame('Q') takes this text constructor, since a str does not convert to Stream;
  // VtFrame(VtFrame.DAQ) takes the Stream one.
  frame.def("__init__", bp::make_constructor(&make_frame_from_text, bp::default_call_policies(),
                                            bp::arg("stop")))
      .def(copy_suite<VtFrame>())
      .add_property("Stop", get_stop, &VtFrame::SetStop,
                    "The frame's stop (VtFrame.DAQ, VtFrame.Geometry ...).")
      .def("GetStop", get_stop, "The frame's stop.")
      .def("GetStop", &frame_stop_of, bp::arg("key"),
           "The stop of the frame that the object under key came from.")
      .def("SetStop", &VtFrame::SetStop, bp::arg("stop"))
      .def("Put", &frame_put, (bp::arg("key"), bp::arg("object")),
           "Hands an object to the frame; a key that the frame holds already is an error.")
      .def("Get", &frame_get, bp::arg("key"), "The object under key, or None.")
      .def("Has", &frame_has, bp::arg("key"), "Whether the frame holds an object under key.")
      .def("Delete", &frame_delete, bp::arg("key"), "Removes the key; an absent key is no error.")
      .def("IsForeign", &frame_is_foreign, bp::arg("key"),
           "Whether the object under key came in from the latest frame of another stop.")
      .def("keys", &frame_keys, "The keys, in key order.")
      .def("__getitem__", &frame_getitem, bp::arg("key"))
      .def("__delitem__", &frame_delitem, bp::arg("key"))
      .def("__contains__", &frame_has, bp::arg("key"))
      .def("__len__", &VtFrame::size)
      .def("__iter__", &frame_iter)
      .def("__str__", &frame_str);
}

}  // namespace pybindings
}  // namespace kerrow
