// The object that the window's precompiled toolkit headers are made for (see CMakeLists.txt).
