#pragma once
// Messages shown by the desktop's notification service, for what the user must learn when no
// window of ours and no terminal is there to say it.
#include <memory>
#include <string>

#include "base/result.hpp"

namespace quillwave {

class DesktopNotifications {
 public:
  virtual ~DesktopNotifications() = default;
  // Waits for the service to take the message, a few seconds at most; fails when there is no
  // service or it refuses the message.
  virtual Result<void> notify(const std::string& summary, const std::string& body) = 0;
};

// The platform's backend; app_name and icon name the sender, icon as a name of the icon theme.
std::unique_ptr<DesktopNotifications> make_desktop_notifications(std::string app_name,
                                                                 std::string icon);

}  // namespace quillwave
