/*
 * Defines the engine interfaces' virtual destructors out of line, in one translation unit.
 */
#include "ZuliTranscription/SpeechEngines.h"

SpeechPassEngine::~SpeechPassEngine() = default;
ModelTokenizer::~ModelTokenizer() = default;
OnDeviceModelEngine::~OnDeviceModelEngine() = default;
OnDeviceModelEngineFactory::~OnDeviceModelEngineFactory() = default;
