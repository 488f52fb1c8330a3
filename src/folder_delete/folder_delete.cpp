#include "folder_delete/folder_delete.hpp"

namespace tovik {

std::optional<FolderDeleteMessage> poll_folder_delete_task(Receiver<FolderDeleteMessage>& receiver) {
    Received<FolderDeleteMessage> got = receiver.try_recv();
    if (got.has_value()) return std::move(*got.value);
    if (got.disconnected()) return FolderDeleteMessage(Failure{std::string(kFolderDeleteInterrupted)});
    return std::nullopt;
}

}  // namespace tovik
