/*
 * Announces the plug-in to the library. The constructor sets the group's identity, Initialize
 * makes the view class creatable by name, and RegisterEffectType hands over one mono effect type
 * with the function that creates its processes.
 */
#include "TemplateGroup.h"

#include "TemplateCustomUI.h"
#include "TemplateProcess.h"

#include <memory>

CTemplateNoUIGroup::CTemplateNoUIGroup()
{
    DefineManufacturerNamesAndID(kMakerNames, kMakerCode);
    DefinePlugInNamesAndVersion(kProductNames, kProductVersion);
    AddGestalt(kGestaltGroupIsNative);
}

CTemplateNoUIGroup::~CTemplateNoUIGroup() = default;

ComponentResult CTemplateNoUIGroup::Initialize()
{
    const ComponentResult result = CDSPProcessGroup::Initialize();
    if (result != kRtasNoErr) return result;
    // CreateView in the process builds its sub-view from a text that uses this name, so the two
    // must agree.
    RegisterViewClass(kViewClassName, &NewTemplateNoUIView);
    return kRtasNoErr;
}

void CTemplateNoUIGroup::RegisterEffectType()
{
    auto type = std::make_unique<CEffectTypeRTAS>(kTypeCode, kProductCode, kCategoryHarmonic);
    type->DefineTypeNames(kTypeNames);
    type->SetQueryValue(kQueryTypeControlsPerPage, kControlsPerPage);
    type->AddGestalt(kGestaltTypeSkipsDSPCards);
    type->AddGestalt(kGestaltTypeHasCustomWindow);
    type->DefineStemFormats(kStemFormatMono, kStemFormatMono, 0);
    type->SetProcessCreator(&NewTemplateNoUIProcessRTAS);
    // Until this release, the unique_ptr frees the type if a call above throws.
    AddEffectType(type.release());
}

CProcessGroupInterface* NewTemplateNoUIGroup() { return new CTemplateNoUIGroup; }
