/*
 * Defines VtSummaryService's empty destructor, the only code in the file.
 */
#include <kerrow/VtSummaryService.h>

VtSummaryService::~VtSummaryService() {}
