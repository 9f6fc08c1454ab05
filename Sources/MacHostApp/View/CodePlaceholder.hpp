#pragma once

#include "MacHostApp/View/RoundedPanel.hpp"

namespace MacHostApp {

// Stands where the QR tile will be while no pairing code is there yet: an empty 200 x 200
// tile with a spinner in its middle.
class CodePlaceholder : public RoundedPanel {
    Q_OBJECT

public:
    static constexpr int side = 200;

    explicit CodePlaceholder(QWidget* parent = nullptr);
};

} // namespace MacHostApp
