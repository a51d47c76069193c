/*
 * sample_model.h - the sample model's description pair as a dddb::Model.
 */
#ifndef QVSAMPLE_MODEL_H
#define QVSAMPLE_MODEL_H

#include "dddbuild.h"

namespace qvsample {

/* File names of the pair and of the model's resource module. */
inline constexpr const char *kPrimaryName = "QV4200.DDD";
inline constexpr const char *kChainedName = "QV4200X.DDD";

/* String resources the pair refers to: module 1 is qvres.dll, module 2
 * qvres2.dll (header entry 35); both hold English and Japanese tables. */
inline constexpr uint16_t kStrSourceLabel = 1001;     /* qvres: item 13's label     */
inline constexpr uint16_t kStrResolutionLabel = 1002; /* qvres: item 14's label     */
inline constexpr uint16_t kStrFinisherName = 1010;    /* qvres: kind-19 node 2 name */
inline constexpr uint16_t kStrTonerLow = 1020;        /* qvres: kind-22 node 2, 1   */
inline constexpr uint16_t kStrTonerHigh = 1021;       /* qvres: kind-22 node 2, 2   */
inline constexpr uint16_t kStrBinLabel = 2001;        /* qvres2: item 266's label   */
inline constexpr uint16_t kStrFinisherLabel = 2010;   /* qvres2: kind-19 node 2     */
inline constexpr uint16_t kStrTonerAuto = 2020;       /* qvres2: kind-22 node 2, 3  */
/* The code-page-932 bytes of kind-19 node 3's name: katakana "purintaa". */
inline constexpr const char kPrinterIn932[] = "\x83\x76\x83\x8a\x83\x93\x83\x5e\x81\x5b";

/* The sample model (format 0x1600, primary and chained file). */
dddb::Model SampleModel();
/* The fax variant: the sample model as a fax model (class 2) whose fax
 * paper is paper id 9 (A4), whose cover file is kFaxCoverName (header
 * entry 28) next to the driver, and whose overlay device font (header
 * entry 27) is kind-11 node kFaxFontId with widths for 0x20-0x7E of
 * kFaxFontWidth thousandths of the em. */
inline constexpr const char *kFaxCoverName = "QVFAX.CVR";
inline constexpr uint16_t kFaxFontId = 2;
inline constexpr uint16_t kFaxFontWidth = 500;
dddb::Model SampleFaxModel();
/* A 32 x 32 icon picture as a bitmap file of 4 or 8 bits per pixel. */
dddb::Bytes SampleBitmapFile(int bits);

}  // namespace qvsample

#endif /* QVSAMPLE_MODEL_H */
