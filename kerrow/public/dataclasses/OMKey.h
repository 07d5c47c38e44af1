#ifndef DATACLASSES_OMKEY_H_INCLUDED
#define DATACLASSES_OMKEY_H_INCLUDED

#include <vantor/serialization.h>

#include <stdint.h>
#include <ostream>
#include <string>

// One PMT: the string and OM numbers of its module, and its number within it.
class OMKey {
 public:
  OMKey() : string_(0), om_(0), pmt_(0) {}
  OMKey(int32_t string, uint32_t om, uint8_t pmt = 0) : string_(string), om_(om), pmt_(pmt) {}

  int32_t GetString() const { return string_; }
  void SetString(int32_t string) { string_ = string; }
  uint32_t GetOM() const { return om_; }
  void SetOM(uint32_t om) { om_ = om; }
  uint8_t GetPMT() const { return pmt_; }
  void SetPMT(uint8_t pmt) { pmt_ = pmt; }

  // "OMKey(string,om,pmt)"
  std::string str() const;

  bool operator==(const OMKey& o) const {
    return string_ == o.string_ && om_ == o.om_ && pmt_ == o.pmt_;
  }
  bool operator!=(const OMKey& o) const { return !(*this == o); }
  // By string, then OM, then PMT.
  bool operator<(const OMKey& o) const {
    if (string_ != o.string_) return string_ < o.string_;
    if (om_ != o.om_) return om_ < o.om_;
    return pmt_ < o.pmt_;
  }

  // Version 2 added the PMT number; older data loads with PMT 0.
  template <class Archive>
  void save(Archive& ar, unsigned int version) const;
  template <class Archive>
  void load(Archive& ar, unsigned int version);
  VT_SERIALIZATION_SPLIT_MEMBER()

 private:
  int32_t string_;
  uint32_t om_;
  uint8_t pmt_;
};

VT_CLASS_VERSION(OMKey, 2)

std::ostream& operator<<(std::ostream& os, const OMKey& key);

#endif
