#pragma once

#include <QString>

// Pictures, clips and sounds the application reads by name and extension
// ("agent_looking_over_creators_shoulder_1610x1509", "png"). Most of them are
// not kept in the repository: tools/make_app_media draws or renders them
// during the build into the build's "generated-resources" folder, which is
// installed inside the resources folder under the same name.
namespace BundleResources {

// The folder of generated media: QUILLMOOR_GENERATED_RESOURCES_DIR when set;
// else "generated-resources" inside the resources folder when it exists (an
// installed application); else the build's own folder (a build run in place).
QString generatedResourcesDir();

} // namespace BundleResources

// The file "<name>.<extension>" in the resources folder, else in the folder of
// generated media; an empty string when neither holds it. A missing resource is
// an ordinary outcome (the caller shows a placeholder): nothing is logged.
QString bundleResourcePath(const QString &name, const QString &extension);
