/*
 * sample_files.h - the files of the sample model's driver as they are
 * installed into a driver folder: where each comes from in a build's bin
 * folder and the name it has in the driver folder.
 *
 * `machine init --from BINDIR` copies them into the machine's driver
 * folder; the test fixture of driver/testsupport copies them from the
 * test's own bin folder and installs the driver with them.
 */
#ifndef QVSAMPLE_FILES_H
#define QVSAMPLE_FILES_H

namespace qvsample {

/* The role a file plays in the driver's installation. */
enum class DriverRole {
  kDriver,    /* the driver file (the rendering library's place)   */
  kData,      /* the data file: the primary description file       */
  kConfig,    /* the configuration file: the user-interface library */
  kDependent, /* a dependent file                                  */
};

/* One file of the sample driver. */
struct DriverFile {
  const char *built;     /* path in the build's bin folder          */
  const char16_t *name;  /* file name in the driver folder          */
  DriverRole role;       /* its place in DRIVER_INFO_3W             */
};

/* The driver's files: the rendering library in the driver file's place,
 * with the data-access library it loads beside it. */
inline constexpr DriverFile kDriverFiles[] = {
    {"pdrvgr.so", u"pdrvgr.dll", DriverRole::kDriver},
    {"pdrvui.so", u"pdrvui.dll", DriverRole::kConfig},
    {"pdrvdm64.so", u"pdrvdm64.dll", DriverRole::kDependent},
    {"sample/QV4200.DDD", u"QV4200.DDD", DriverRole::kData},
    {"sample/QV4200X.DDD", u"QV4200X.DDD", DriverRole::kDependent},
    {"sample/QV4200X.cfg", u"QV4200X.cfg", DriverRole::kDependent},
    {"qvres.so", u"qvres.dll", DriverRole::kDependent},
    {"qvres2.so", u"qvres2.dll", DriverRole::kDependent},
    {"pdrvres.so", u"pdrvres.vrs", DriverRole::kDependent},
    {"qvjobstr.so", u"qvjobstr.dll", DriverRole::kDependent},
    {"qvdevcom.so", u"qvdevcom.dll", DriverRole::kDependent},
    {"qvdevcom2.so", u"qvdevcom2.dll", DriverRole::kDependent},
    {"qvrender.so", u"qvrender.dll", DriverRole::kDependent},
    {"sample/QV4200.RND", u"QV4200.RND", DriverRole::kDependent},
    {"qvhelper", u"qvhelper.exe", DriverRole::kDependent},
};
/* The driver file and the configuration file (see above). */
inline constexpr const char16_t *kDriverFileName = u"pdrvgr.dll";
inline constexpr const char16_t *kConfigFileName = u"pdrvui.dll";

/* The sample driver's name, and the model name of its description. */
inline constexpr const char16_t *kDriverName = u"QV-4200 Office/Duo";
inline constexpr const char16_t *kModelName = u"QV-4200 Office/Duo";

}  // namespace qvsample

#endif /* QVSAMPLE_FILES_H */
