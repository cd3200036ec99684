#pragma once

namespace kerno {

// Value type of a parameter; a table file produces only ptString, ptInteger and ptUnknown.
enum TParamType { ptString, ptInteger, ptIPAddr, ptIPMask, ptUnknown };

// Editor kind of a parameter; a table file produces only etText, etComboBox and etUnknown.
enum TEditType { etText, etComboBox, etSpin, etIP, etUnknown };

// Access to a parameter (the name is the one the table model has always used).
enum TParamProtpery { ppNoAccess, ppReadOnly, ppWriteOnly, ppReadWrite };

} // namespace kerno
