/*
 * Gives the frame-object base class its empty destructor, defined out of line.
 */
#include <dataclasses/VtFrameObject.h>

VtFrameObject::~VtFrameObject() {}
