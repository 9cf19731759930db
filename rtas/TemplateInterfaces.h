// The two interfaces between the RTAS process and the custom user interface
// that shows the effect's editor in the plug-in window. Statuses are 0 for
// success; control indices are the library's 1-based ones.
#pragma once

#include "AEffEditor.h"
#include "RtasTypes.h"

class ITemplateCustomUI;

class ITemplateProcess {
public:
    virtual ~ITemplateProcess() = default;

    virtual ComponentResult SetControlValue(int32_t index, ControlValue value) = 0;
    virtual ComponentResult GetControlValue(int32_t index, ControlValue* value) = 0;
    virtual ComponentResult GetControlDefaultValue(int32_t index, ControlValue* value) = 0;
    virtual void SetCustomUI(ITemplateCustomUI* customUI) = 0;
    virtual ComponentResult TouchControl(int32_t index) = 0;
    virtual ComponentResult ReleaseControl(int32_t index) = 0;
    virtual ComponentResult DoIdle() = 0;
    virtual int32_t GetReserved() = 0;
    // Makes the bundle's resources current; answers the file current before.
    virtual ResFileRefNum UseResourceFile() = 0;
    virtual void RestoreResourceFile(ResFileRefNum previous) = 0;
    // The effect's editor, or null.
    virtual AEffEditor* GetEditor() = 0;
};

class ITemplateCustomUI {
public:
    explicit ITemplateCustomUI(ITemplateProcess* owner) : process(owner) {}
    virtual ~ITemplateCustomUI() = default;

    ITemplateCustomUI(const ITemplateCustomUI&) = delete;
    ITemplateCustomUI& operator=(const ITemplateCustomUI&) = delete;

    virtual int32_t ReservedQuery() = 0;
    virtual int32_t Open(WindowRef window) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t UpdateControl(int32_t index) = 0;
    virtual void Idle() = 0;
    // Note the order: left, top, right, bottom.
    virtual void Draw(int16_t left, int16_t top, int16_t right, int16_t bottom) = 0;
    virtual void GetRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) = 0;
    virtual void ReservedNotify() = 0;
    virtual void SetControlHighlight(int32_t index, int16_t isHighlighted, int16_t color) = 0;
    virtual void GetControlAtPoint(int16_t x, int16_t y, int32_t* index) = 0;
    virtual int32_t Click(int32_t x, int32_t y) = 0;

protected:
    ITemplateProcess* process;  // not owned; the process owns this
};
