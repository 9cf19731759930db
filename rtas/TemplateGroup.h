// The plug-in's process group: maker and product, and its one effect type
// ('nts1', mono in and out), whose processes are CTemplateNoUIProcessRTAS.
#pragma once

#include "EffectGroup.h"

class CTemplateNoUIGroup : public CEffectGroup {
public:
    static constexpr const char* kMakerNames = "Lanternfold\nLnFd\n";
    static constexpr OSType kMakerCode = fourCharCode('L', 'n', 'F', 'd');
    static constexpr const char* kProductNames = "Lanternfold NTS\nLF NTS\nLF";
    static constexpr int32_t kProductVersion = 1;
    static constexpr OSType kTypeCode = fourCharCode('u', 'i', 'R', 'T');
    static constexpr OSType kProductCode = fourCharCode('n', 't', 's', '1');
    static constexpr const char* kTypeNames =
        "Lanternfold Northern Tube Select\nLanternfold NTS\nLanternfold\nLnFld";
    static constexpr int32_t kControlsPerPage = 6;
    static constexpr const char* kViewClassName = "NoUIView";

    CTemplateNoUIGroup();
    ~CTemplateNoUIGroup() override;

    ComponentResult Initialize() override;

protected:
    void RegisterEffectType() override;
};
