// The pieces of the "rtu" status schema that tests and other writers may
// need: the unit-type names its "unittype" enumerations list.
#pragma once

#include <array>
#include <string_view>

namespace schema {

// The unit types an RTU record stores and the "get rtu" reply carries, in
// the order the "unittype" enumeration lists them. "®" is U+00AE.
inline constexpr std::array<std::u16string_view, 57> kRtuUnitTypes = {
    u"KTW Electronic", u"KTW Single Motor", u"KTW 3 Motor", u"KTW 3917", u"KTW 3917 AC",
    u"KTW 3917 24vdc", u"KTW Brevane", u"KTW Repeater", u"YLT Whelen\u00AE Omni", u"YLT Whelen\u00AE Rot",
    u"TQ1106S", u"TQ2112S", u"TQ3118S", u"HAXL*408N", u"TQ4124S",
    u"TQ5130S", u"TQ6136S", u"HUXL", u"TQ6172S", u"YD-0",
    u"YD-1", u"YD-2", u"YD-3", u"YD-3R", u"YD-4",
    u"YD-4R", u"YD-5", u"YD-6", u"YD-7", u"YD-8",
    u"YD-9", u"YD-10", u"YD-11", u"YD-12", u"YD-13",
    u"YD-14", u"YD-15", u"YD-16", u"YDNT", u"YDNT-B",
    u"DIV-800", u"Orvalent-NX", u"Orvalent-PA", u"Orvalent-NX400", u"Orvalent-NX35",
    u"Orvalent-NXBRU", u"LN300", u"BASE-900", u"BASE-901", u"BASE-902",
    u"BASE-903", u"BASE-904", u"BASE-905", u"BASE-906", u"BASE-907",
    u"BASE-908", u"BASE-909",
};

}  // namespace schema
