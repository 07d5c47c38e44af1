/*
 * Defines the frame-object map from ModuleKey to a string, with its shared-pointer typedefs and
 * its serialization export key.
 */
#ifndef DATACLASSES_VTMAPMODULEKEYSTRING_H_INCLUDED
#define DATACLASSES_VTMAPMODULEKEYSTRING_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtMap.h>

#include <vantor/serialization.h>

#include <string>

// A name per module, as in "Subdetectors".
typedef VtMap<ModuleKey, std::string> VtMapModuleKeyString;
VT_POINTER_TYPEDEFS(VtMapModuleKeyString);
VT_CLASS_EXPORT_KEY(VtMapModuleKeyString)

#endif
