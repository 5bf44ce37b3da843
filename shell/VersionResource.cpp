// The version data of the executable. Lines "key=value": the translation table gives language and code
// page of the first translation; the string table is keyed by them ("%04x%04x"), as version resources
// are. Linked only into executables, never into a library, so that it lands in the file itself.

extern "C" {
[[gnu::section(".rpo_version"), gnu::used]] const char rpoVersionBlock[] =
    "RPO-VERSIONINFO\n"
    "\\VarFileInfo\\Translation=0409 04E4\n"
    "\\StringFileInfo\\040904e4\\FileVersion=" RPO_FILE_VERSION "\n";
}
