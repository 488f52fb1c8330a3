// Stand-ins for the folder deletion until that feature is provided: each
// job answers with the same refusal and touches nothing.

#include "folder_delete/folder_delete.hpp"
#include "util/not_provided.hpp"

namespace tovik {

bool folder_deletion_available() { return false; }

void check_folder_delete_job(Sender<FolderDeleteMessage> sender, std::string) {
    sender.send(Failure{std::string(kNotYetProvided)});
}

void delete_folder_job(Sender<FolderDeleteMessage> sender, FolderDeletePlan) {
    sender.send(Failure{std::string(kNotYetProvided)});
}

}  // namespace tovik
