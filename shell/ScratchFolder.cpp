#include "ScratchFolder.h"

#include <stdexcept>
#include <system_error>
#include <vector>

void emptyOrCreateScratchFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        // Collect first, delete afterwards: deleting while listing may skip entries.
        std::vector<fs::path> files;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code statusError;
            // A link to a folder counts as a folder, as the folder it names is not ours to empty.
            if (!fs::is_directory(it->path(), statusError))
                files.push_back(it->path());
        }
        for (const auto& file : files) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        return;
    }
    if (!fs::create_directory(folder, error) || error)
        throw std::runtime_error("Cannot create" + folder.string() + ".");
}
