// A static library needs one translation unit; the resources themselves are
// compiled into an object library that every consumer links.
namespace VelkorGUI::Resources {
int anchor = 0;
}
