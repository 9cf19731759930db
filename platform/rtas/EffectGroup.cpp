/*
 * Records what a plug-in declares about itself and its effect types, for later lookup.
 * Initialising a group runs the base step and then the RegisterEffectType hook, where a derived
 * group can add its types. Each type later makes processes through the creator set on it. Bad
 * declarations are reported by throwing CDAEError.
 */
#include "EffectGroup.h"

int32_t ChannelsOfStemFormat(int32_t format)
{
    switch (format) {
    case kStemFormatMono: return 1;
    case kStemFormatStereo: return 2;
    default: return 0;
    }
}

CEffectType::CEffectType(OSType type, OSType product, int32_t plugInCategory)
    : typeCode(type), productCode(product), category(plugInCategory)
{
    // Only a default: a later SetQueryValue for this selector overwrites the entry instead of
    // adding a second.
    SetQueryValue(kQueryTypeControlsPerPage, 1);
}

CEffectType::~CEffectType() = default;

void CEffectType::AddGestalt(int32_t code) { gestalts.insert(code); }

void CEffectType::DefineTypeNames(const char* names) { typeNames = names != nullptr ? names : ""; }

void CEffectType::SetQueryValue(int32_t selector, int32_t value)
{
    for (auto& entry : queryValues)
        if (entry.first == selector) {
            entry.second = value;
            return;
        }
    queryValues.emplace_back(selector, value);
}

int32_t CEffectType::GetQueryValue(int32_t selector) const
{
    for (const auto& entry : queryValues)
        if (entry.first == selector) return entry.second;
    // A selector never set reads the same as one set to 0.
    return 0;
}

void CEffectType::DefineStemFormats(int32_t input, int32_t output, int32_t sideChain)
{
    // Checked before anything is stored, so a throw leaves the earlier formats in place.
    if (ChannelsOfStemFormat(input) == 0 || ChannelsOfStemFormat(output) == 0)
        throw CDAEError(kRtasErrBadParameter);
    inputFormat = input;
    outputFormat = output;
    sideChainFormat = sideChain;
    AddGestalt(kGestaltTypeHasStemFormats);
}

CEffectProcess* CEffectType::CreateProcess() const
{
    if (creator == nullptr) throw CDAEError(kRtasErrNoProcess);
    return creator();
}

CProcessGroupInterface::~CProcessGroupInterface() = default;

CProcessGroup::CProcessGroup() = default;

CProcessGroup::~CProcessGroup()
{
    // The table of view classes outlives the group, so its names are taken out here.
    for (const std::string& name : viewClasses) UnregisterCustomViewClass(name.c_str());
}

ComponentResult CProcessGroup::Initialize() { return kRtasNoErr; }

void CProcessGroup::RegisterViewClass(const char* name, CustomViewCreator creator)
{
    // Throws because RegisterCustomViewClass would silently ignore a null.
    if (name == nullptr || creator == nullptr) throw CDAEError(kRtasErrBadParameter);
    RegisterCustomViewClass(name, creator);
    viewClasses.emplace_back(name);
}

ComponentResult CDSPProcessGroup::Initialize()
{
    const ComponentResult result = CProcessGroup::Initialize();
    // A failed base step leaves no effect types registered.
    if (result != kRtasNoErr) return result;
    RegisterEffectType();
    return kRtasNoErr;
}

void CDSPProcessGroup::RegisterEffectType() {}

void CEffectGroup::DefineManufacturerNamesAndID(const char* names, OSType code)
{
    makerNames = names != nullptr ? names : "";
    makerCode = code;
}

void CEffectGroup::DefinePlugInNamesAndVersion(const char* names, int32_t newVersion)
{
    productNames = names != nullptr ? names : "";
    version = newVersion;
}

void CEffectGroup::AddEffectType(CEffectType* type)
{
    // Owned from the first line, so the type is freed even if push_back throws.
    std::unique_ptr<CEffectType> owned(type);
    if (!owned) throw CDAEError(kRtasErrBadParameter);
    types.push_back(std::move(owned));
}

const CEffectType* CEffectGroup::GetType(int32_t index) const
{
    return index >= 0 && index < GetNumTypes() ? types[static_cast<std::size_t>(index)].get()
                                               : nullptr;
}
