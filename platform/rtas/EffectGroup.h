// Process groups and effect types of our RTAS plug-in layer. A bundle makes
// one group (the plug-in's factory); the group declares the maker and the
// product and registers its effect types, each with its codes, names,
// capabilities, channel formats and the creator of its processes.
#pragma once

#include "CustomView.h"
#include "Process.h"
#include "RtasTypes.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// Capabilities (gestalts) and queries, as this layer defines them.
enum RtasGestalt : int32_t {
    kGestaltTypeSkipsDSPCards = 8,     // no TDM card needed
    kGestaltGroupIsNative = 14,        // the group's processes run on the host
    kGestaltTypeHasStemFormats = 29,   // added by DefineStemFormats
    kGestaltTypeHasCustomWindow = 48,  // draws its own plug-in window
};
enum RtasQuery : int32_t {
    kQueryTypeControlsPerPage = 32,  // controls a host shows per page; default 1
};
enum RtasPlugInCategory : int32_t {
    kCategoryHarmonic = 0x40,
};
// Channel (stem) formats.
enum RtasStemFormat : int32_t {
    kStemFormatMono = 0,
    kStemFormatStereo = 1,
};
int32_t ChannelsOfStemFormat(int32_t format);  // 0 for an unknown format

class CEffectType {
public:
    using ProcessCreator = CEffectProcess* (*)();

    CEffectType(OSType typeCode, OSType productCode, int32_t category);
    virtual ~CEffectType();

    CEffectType(const CEffectType&) = delete;
    CEffectType& operator=(const CEffectType&) = delete;

    virtual void AddGestalt(int32_t code);
    bool HasGestalt(int32_t code) const { return gestalts.count(code) != 0; }
    void DefineTypeNames(const char* names);
    const std::string& GetTypeNames() const { return typeNames; }
    void SetQueryValue(int32_t selector, int32_t value);
    int32_t GetQueryValue(int32_t selector) const;
    // Throws CDAEError for an unknown format.
    void DefineStemFormats(int32_t inputFormat, int32_t outputFormat, int32_t sideChainFormat);
    void SetProcessCreator(ProcessCreator newCreator) { creator = newCreator; }

    OSType GetTypeCode() const { return typeCode; }
    OSType GetProductCode() const { return productCode; }
    int32_t GetCategory() const { return category; }
    int32_t GetInputFormat() const { return inputFormat; }
    int32_t GetOutputFormat() const { return outputFormat; }
    int32_t GetSideChainFormat() const { return sideChainFormat; }
    int32_t GetNumChannels() const { return ChannelsOfStemFormat(inputFormat); }

    // A new process, not yet initialised; throws when there is no creator.
    virtual CEffectProcess* CreateProcess() const;

private:
    OSType typeCode;
    OSType productCode;
    int32_t category;
    std::string typeNames;
    std::set<int32_t> gestalts;
    std::vector<std::pair<int32_t, int32_t>> queryValues;
    int32_t inputFormat = kStemFormatMono;
    int32_t outputFormat = kStemFormatMono;
    int32_t sideChainFormat = 0;
    ProcessCreator creator = nullptr;
};

class CEffectTypeRTAS : public CEffectType {
public:
    using CEffectType::CEffectType;
};

// What the bundle entry knows of a group.
class CProcessGroupInterface {
public:
    virtual ComponentResult Initialize() = 0;
    virtual ~CProcessGroupInterface();
};

class CProcessGroup : public CProcessGroupInterface {
public:
    CProcessGroup();
    ~CProcessGroup() override;

    ComponentResult Initialize() override;

    // Registers a view class for views built from text; unregistered again
    // when the group goes.
    void RegisterViewClass(const char* name, CustomViewCreator creator);

private:
    std::vector<std::string> viewClasses;
};

class CDSPProcessGroup : public CProcessGroup {
public:
    // The library's initialisation; it registers the effect types.
    ComponentResult Initialize() override;

protected:
    virtual void RegisterEffectType();
};

class CEffectGroup : public CDSPProcessGroup {
public:
    void DefineManufacturerNamesAndID(const char* names, OSType code);
    void DefinePlugInNamesAndVersion(const char* names, int32_t version);
    void AddGestalt(int32_t code) { gestalts.insert(code); }
    // Takes ownership.
    void AddEffectType(CEffectType* type);

    const std::string& GetManufacturerNames() const { return makerNames; }
    OSType GetManufacturerID() const { return makerCode; }
    const std::string& GetPlugInNames() const { return productNames; }
    int32_t GetVersion() const { return version; }
    bool HasGestalt(int32_t code) const { return gestalts.count(code) != 0; }
    int32_t GetNumTypes() const { return static_cast<int32_t>(types.size()); }
    const CEffectType* GetType(int32_t index) const;

private:
    std::string makerNames;
    OSType makerCode = 0;
    std::string productNames;
    int32_t version = 0;
    std::set<int32_t> gestalts;
    std::vector<std::unique_ptr<CEffectType>> types;
};

// The plug-in's group factory, which the bundle entry calls.
CProcessGroupInterface* NewTemplateNoUIGroup();
