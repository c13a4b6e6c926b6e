// Images as resource handles: made from RGBA or encoded bytes, read back,
// and closed through the resources group. Reading image files by path is a
// file read, which the page is not granted.

#include "shell/base64.h"
#include "shell/gtk/app_impl.h"

namespace quillon::shell {
namespace {

using nlohmann::json;

// Pixels are packed RGBA with no row padding, so rgba always holds width × height × 4 bytes.
struct Image {
  int width = 0, height = 0;
  std::string rgba;
};

// Shared by the image and resources groups; mutex guards both images and next. Ids start at 1 and
// only increase, so a closed id is not handed out again.
struct Resources {
  std::mutex mutex;
  std::map<std::int64_t, Image> images;
  std::int64_t next = 1;
};

// Accepts Base64 text or a list of byte values 0–255; anything else, or text that does not decode,
// gives nullopt.
std::optional<std::string> bytes_arg(const json& value) {
  if (value.is_string()) return base64_decode(value.get_ref<const std::string&>());
  if (!value.is_array()) return std::nullopt;
  std::string out;
  for (const auto& b : value) {
    if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return std::nullopt;
    out.push_back(static_cast<char>(b.get<unsigned>()));
  }
  return out;
}

// The pixbuf loader detects the format from the bytes themselves.
std::expected<Image, std::string> decode(const std::string& bytes) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GErrorPtr error;
  // Either failing step fills error, whose message is used when present.
  if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), out(error)) ||
      !gdk_pixbuf_loader_close(loader.get(), out(error)))
    return std::unexpected(std::string("the bytes are no image: ") + (error ? error->message : "unknown format"));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!decoded) return std::unexpected("the bytes are no image");
  // Images without alpha get an opaque channel added so every pixel has four bytes; images with
  // alpha take an extra reference, so both branches end owning one reference.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_get_has_alpha(decoded) ? GDK_PIXBUF(g_object_ref(decoded))
                                                                 : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  Image image{gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()), {}};
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  // Rows are copied one by one because the row stride can exceed width × 4: a 3-pixel row of 12
  // bytes may sit in a 16-byte stride, and only its first 12 bytes are kept.
  for (int row = 0; row < image.height; ++row)
    image.rgba.append(reinterpret_cast<const char*>(pixels + row * stride), static_cast<std::size_t>(image.width) * 4);
  return image;
}

// Iterating as unsigned char keeps each byte in 0–255 instead of going negative.
json rgba_json(const std::string& rgba) {
  json out = json::array();
  for (unsigned char b : rgba) out.push_back(b);
  return out;
}

}  // namespace

// The shared_ptr is captured by both groups' handlers, so the store lives as long as either
// handler; add assigns the id and stores the image under the lock.
void register_image_commands(AppImpl& app) {
  auto res = std::make_shared<Resources>();
  auto add = [res](Image image) {
    std::lock_guard lock(res->mutex);
    const std::int64_t rid = res->next++;
    res->images.emplace(rid, std::move(image));
    return rid;
  };
  app.router.add_group("image", [res, add](const Invocation& call, const Responder& r) {
    const std::string& c = call.command;
    const json& a = call.args;
    if (c == "new") {
      auto rgba = bytes_arg(a.value("rgba", json(nullptr)));
      const int width = a.value("width", 0), height = a.value("height", 0);
      // A 2 × 3 image needs exactly 24 bytes; any other count, or a size that is not positive, is
      // rejected.
      if (!rgba || width <= 0 || height <= 0 || rgba->size() != static_cast<std::size_t>(width) * height * 4)
        r.reject("rgba must hold width × height × 4 bytes");
      else
        r.resolve(add(Image{width, height, std::move(*rgba)}));
      return true;
    }
    if (c == "from_bytes") {
      auto bytes = bytes_arg(a.value("bytes", json(nullptr)));
      auto image = bytes ? decode(*bytes) : std::unexpected(std::string("bytes must be Base64 or a list of bytes"));
      if (!image)
        r.reject(image.error());
      else
        r.resolve(add(std::move(*image)));
      return true;
    }
    if (c == "from_path") {
      r.reject("image.from_path is not available: reading files is not granted to the page");
      return true;
    }
    if (c == "rgba" || c == "size") {
      std::lock_guard lock(res->mutex);
      // A missing or non-integer rid is treated like an unknown id.
      auto it = a.contains("rid") && a["rid"].is_number_integer() ? res->images.find(a["rid"].get<std::int64_t>())
                                                                  : res->images.end();
      if (it == res->images.end())
        r.reject("no image with that resource id");
      else if (c == "rgba")
        r.resolve(rgba_json(it->second.rgba));
      else
        r.resolve({{"width", it->second.width}, {"height", it->second.height}});
      return true;
    }
    return false;
  });
  app.router.add_group("resources", [res](const Invocation& call, const Responder& r) {
    // Only close is claimed; other resources commands return false to the router.
    if (call.command != "close") return false;
    auto rid = call.args.find("rid");
    if (rid == call.args.end() || !rid->is_number_integer()) {
      r.reject("rid must be a resource id");
      return true;
    }
    std::lock_guard lock(res->mutex);
    // erase returns 0 when no image had that id.
    if (res->images.erase(rid->get<std::int64_t>()) == 0)
      r.reject("no resource with that id");
    else
      r.resolve(nullptr);
    return true;
  });
  // Not built: the windows draw their own menus, and the configuration sets
  // no tray icon (a tray needs a status-notifier host this build does not link).
  app.router.add_group("menu", [](const Invocation& call, const Responder& r) {
    r.reject("menu." + call.command + " is not available in this host: its windows draw their own menus");
    return true;
  });
  app.router.add_group("tray", [](const Invocation& call, const Responder& r) {
    r.reject("tray." + call.command + " is not available in this host: it shows no tray icon");
    return true;
  });
}

}  // namespace quillon::shell
