/*
 * Gives each panel control a fixed integer id, which is the key that PanelChanges entries are
 * recorded under and the value the commands compare a clicked id with.
 */
#pragma once
// The fixed identifiers of the viewers' panel controls, shared by the command
// table and the windows.

namespace vq::playback::ids {

// Unscoped and int-based, so the ids pass as plain int to PanelChanges and serve directly as
// switch cases.
enum ControlId : int {
  kIdPower = 3001, kIdLoad = 3002, kIdHelp = 3003, kIdFreeze = 3004,
  kIdDraft = 3005, kIdMixed = 3006, kIdHigh = 3007, kIdSharpen = 3008, kIdSoften = 3009,
  kIdSound = 3010, kIdPositionBar = 3011, kIdAbout = 3911,
  kIdLeft = 3900, kIdRight = 3901, kIdUp = 3902, kIdDown = 3903, kIdStop = 3904,
  kIdMagnify = 3907, kIdWiden = 3908, kIdSoundDown = 3917, kIdSoundUp = 3918,
  // These must stay consecutive: ToggleEffect takes id - kIdInverse as a table index and rebuilds
  // ids as kIdInverse plus that index.
  kIdInverse = 3920, kIdNoise = 3921, kIdFog = 3922,
  kIdStillRecord = 3855, kIdFps = 3858, kIdRecordIndicator = 3878,
  kIdSmall = 3421, kIdStandard = 3422, kIdWide = 3423, kIdFullSize = 3424,
  kIdSpeed = 6000, kIdMinimize = 8701, kIdFullRestore = 8702, kIdClose = 8703,
  kIdClock = 4801, kIdPrompt = 4802, kIdInfoScreen = 4500, kIdNotice = 4501,
  kIdSizeText = 4511, kIdAudioText = 4512, kIdTypeText = 4513, kIdSourceType = 4514,
  kIdQualityText = 4001, kIdEffectText = 4002, kIdFileText = 4003, kIdVolumeText = 4004,
  kIdVolumeGauge = 4008, kIdSpeedIndicator = 4000, kIdModeIndicator = 4007,
  kIdSoundIndicator = 4005, kIdFilterIndicator = 4006, kIdMovieIndicator = 4009,
  kIdEffectIndicator = 4010,
  kIdLoadFullSize = 1004, kIdBottomBar = 1003, kIdTitleBar = 3270,
};

}  // namespace vq::playback::ids
