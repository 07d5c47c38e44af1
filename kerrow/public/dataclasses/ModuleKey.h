/*
 * Names one module by a signed string number and an unsigned OM number, both 0 when default-built;
 * two keys are equal only when both numbers match, and they sort by string first, so they can
 * order a std::map or a sorted vector.
 */
#ifndef DATACLASSES_MODULEKEY_H_INCLUDED
#define DATACLASSES_MODULEKEY_H_INCLUDED

#include <vantor/serialization.h>

#include <stdint.h>
#include <ostream>
#include <string>

// One module: its string and OM numbers.
class ModuleKey {
 public:
  ModuleKey() : string_(0), om_(0) {}
  ModuleKey(int32_t string, uint32_t om) : string_(string), om_(om) {}

  int32_t GetString() const { return string_; }
  void SetString(int32_t string) { string_ = string; }
  uint32_t GetOM() const { return om_; }
  void SetOM(uint32_t om) { om_ = om; }

  // "ModuleKey(string,om)"
  std::string str() const;

  bool operator==(const ModuleKey& o) const { return string_ == o.string_ && om_ == o.om_; }
  bool operator!=(const ModuleKey& o) const { return !(*this == o); }
  // By string, then OM.
  bool operator<(const ModuleKey& o) const {
    // The OM decides only on a tie: (1,9) < (2,0) because the strings differ, while (2,3) < (2,4)
    // falls to the OM.
    return string_ != o.string_ ? string_ < o.string_ : om_ < o.om_;
  }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  int32_t string_;
  uint32_t om_;
};

std::ostream& operator<<(std::ostream& os, const ModuleKey& key);

#endif
