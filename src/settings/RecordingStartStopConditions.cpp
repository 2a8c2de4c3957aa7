#include "settings/RecordingStartStopConditions.h"

RecordingStartStopConditions& GetRecordingStartStopConditions()
{
    static RecordingStartStopConditions conditions;
    return conditions;
}
